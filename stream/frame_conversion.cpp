#include "stream/frame_conversion.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstdlib>

#include "stream/image_planes.h"

namespace {

// A top-down image of 32-bit RGB or planar 4:2:0 YUV in `storage`.
ImagePlanes ScratchImage(PixelLayout layout, int width, int height, std::vector<uint8_t>& storage) {
  const FrameGeometry topDown{layout, width, layout == PixelLayout::Rgb32 ? -height : height};
  const size_t bytes = FrameLayoutBytes(topDown);
  if (storage.size() < bytes) storage.resize(bytes);
  return PlanesOf(topDown, storage.data());
}

void ToArgb(PixelLayout from, const ImagePlanes& s, const ImagePlanes& d) {
  const int w = s.width, h = s.height;
  switch (from) {
    case PixelLayout::Yuy2: libyuv::YUY2ToARGB(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h); break;
    case PixelLayout::Uyvy: libyuv::UYVYToARGB(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h); break;
    case PixelLayout::Nv12:
      libyuv::NV12ToARGB(s.data[0], s.stride[0], s.data[1], s.stride[1], d.data[0], d.stride[0], w, h);
      break;
    case PixelLayout::Iyuv:
      libyuv::I420ToARGB(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], d.data[0],
                         d.stride[0], w, h);
      break;
    case PixelLayout::Rgb24: libyuv::RGB24ToARGB(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h); break;
    default: libyuv::ARGBCopy(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h); break;
  }
}

void ToI420(PixelLayout from, const ImagePlanes& s, const ImagePlanes& d) {
  const int w = s.width, h = s.height;
  uint8_t* const y = d.data[0];
  uint8_t* const u = d.data[1];
  uint8_t* const v = d.data[2];
  const int ys = d.stride[0], us = d.stride[1], vs = d.stride[2];
  switch (from) {
    case PixelLayout::Yuy2: libyuv::YUY2ToI420(s.data[0], s.stride[0], y, ys, u, us, v, vs, w, h); break;
    case PixelLayout::Uyvy: libyuv::UYVYToI420(s.data[0], s.stride[0], y, ys, u, us, v, vs, w, h); break;
    case PixelLayout::Nv12:
      libyuv::NV12ToI420(s.data[0], s.stride[0], s.data[1], s.stride[1], y, ys, u, us, v, vs, w, h);
      break;
    case PixelLayout::Iyuv:
      libyuv::I420Copy(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], y, ys, u, us, v,
                       vs, w, h);
      break;
    case PixelLayout::Rgb24: libyuv::RGB24ToI420(s.data[0], s.stride[0], y, ys, u, us, v, vs, w, h); break;
    default: libyuv::ARGBToI420(s.data[0], s.stride[0], y, ys, u, us, v, vs, w, h); break;
  }
}

void FromI420(const ImagePlanes& s, PixelLayout to, const ImagePlanes& d) {
  const int w = s.width, h = s.height;
  const uint8_t* const y = s.data[0];
  const uint8_t* const u = s.data[1];
  const uint8_t* const v = s.data[2];
  const int ys = s.stride[0], us = s.stride[1], vs = s.stride[2];
  switch (to) {
    case PixelLayout::Yuy2: libyuv::I420ToYUY2(y, ys, u, us, v, vs, d.data[0], d.stride[0], w, h); break;
    case PixelLayout::Uyvy: libyuv::I420ToUYVY(y, ys, u, us, v, vs, d.data[0], d.stride[0], w, h); break;
    case PixelLayout::Nv12:
      libyuv::I420ToNV12(y, ys, u, us, v, vs, d.data[0], d.stride[0], d.data[1], d.stride[1], w, h);
      break;
    case PixelLayout::Rgb24: libyuv::I420ToRGB24(y, ys, u, us, v, vs, d.data[0], d.stride[0], w, h); break;
    case PixelLayout::Rgb32: libyuv::I420ToARGB(y, ys, u, us, v, vs, d.data[0], d.stride[0], w, h); break;
    default:
      libyuv::I420Copy(y, ys, u, us, v, vs, d.data[0], d.stride[0], d.data[1], d.stride[1], d.data[2],
                       d.stride[2], w, h);
      break;
  }
}

void Scale(PixelLayout hub, const ImagePlanes& s, const ImagePlanes& d) {
  if (hub == PixelLayout::Rgb32) {
    libyuv::ARGBScale(s.data[0], s.stride[0], s.width, s.height, d.data[0], d.stride[0], d.width, d.height,
                      libyuv::kFilterBox);
  } else {
    libyuv::I420Scale(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], s.width, s.height,
                      d.data[0], d.stride[0], d.data[1], d.stride[1], d.data[2], d.stride[2], d.width, d.height,
                      libyuv::kFilterBox);
  }
}

int EvenDown(int value) { return value & ~1; }

}  // namespace

// Same size, any layout to any other: in one step where libyuv has one,
// else through 32-bit RGB (for an RGB target) or 4:2:0 YUV.
void FrameConverter::Transcode(PixelLayout from, const ImagePlanes& s, PixelLayout to, const ImagePlanes& d) {
  if (to == PixelLayout::Rgb32) {
    ToArgb(from, s, d);
  } else if (to == PixelLayout::Iyuv) {
    ToI420(from, s, d);
  } else if (from == PixelLayout::Iyuv) {
    FromI420(s, to, d);
  } else if (from == PixelLayout::Rgb32 && to == PixelLayout::Rgb24) {
    libyuv::ARGBToRGB24(s.data[0], s.stride[0], d.data[0], d.stride[0], s.width, s.height);
  } else if (IsRgb(to)) {
    const ImagePlanes step = ScratchImage(PixelLayout::Rgb32, s.width, s.height, transcoded_);
    ToArgb(from, s, step);
    libyuv::ARGBToRGB24(step.data[0], step.stride[0], d.data[0], d.stride[0], s.width, s.height);
  } else {
    const ImagePlanes step = ScratchImage(PixelLayout::Iyuv, s.width, s.height, transcoded_);
    ToI420(from, s, step);
    FromI420(step, to, d);
  }
}


FittedRect FitInside(const FrameGeometry& source, const FrameGeometry& target) {
  const int64_t sw = source.width, sh = std::abs(source.height);
  const int tw = target.width, th = std::abs(target.height);
  int w = tw, h = th;
  if (sw * th > sh * tw) {
    h = int((sh * tw * 2 + sw) / (sw * 2));  // rounded
  } else if (sw * th < sh * tw) {
    w = int((sw * th * 2 + sh) / (sh * 2));
  }
  const bool evenColumns = SharesChromaAcrossColumns(target.layout);
  const bool evenRows = SharesChromaAcrossRows(target.layout);
  if (evenColumns) w = std::max(2, EvenDown(w));
  if (evenRows) h = std::max(2, EvenDown(h));
  w = std::max(1, std::min(w, tw));
  h = std::max(1, std::min(h, th));
  int x = (tw - w) / 2, y = (th - h) / 2;
  if (evenColumns) x = EvenDown(x);
  if (evenRows) y = EvenDown(y);
  return {x, y, w, h};
}

void FrameConverter::Convert(const FrameGeometry& from, const uint8_t* source, const FrameGeometry& to,
                             uint8_t* target) {
  const ImagePlanes in = PlanesOf(from, const_cast<uint8_t*>(source));  // only read
  const ImagePlanes whole = PlanesOf(to, target);
  const FittedRect fit = FitInside(from, to);
  if (fit.width != whole.width || fit.height != whole.height) FillBlack(whole, to.layout);
  const ImagePlanes out = CropPlanes(whole, to.layout, fit.x, fit.y, fit.width, fit.height);
  if (fit.width == in.width && fit.height == in.height) {
    Transcode(from.layout, in, to.layout, out);
    return;
  }
  // Measured: scaling 32-bit RGB costs less than scaling three planes, so
  // only a YUV-to-YUV conversion scales in YUV.
  const PixelLayout hub = IsRgb(from.layout) || IsRgb(to.layout) ? PixelLayout::Rgb32 : PixelLayout::Iyuv;
  ImagePlanes current = in;
  if (from.layout != hub) {
    current = ScratchImage(hub, in.width, in.height, decoded_);
    Transcode(from.layout, in, hub, current);
  }
  const ImagePlanes resized = to.layout == hub ? out : ScratchImage(hub, fit.width, fit.height, scaled_);
  Scale(hub, current, resized);
  if (to.layout != hub) Transcode(hub, resized, to.layout, out);
}
