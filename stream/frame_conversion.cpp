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

// Every conversion goes through one of two intermediate forms: 32-bit RGB
// between RGB layouts (and from YUV straight into an unscaled RGB32
// target), planar 4:2:0 YUV otherwise, where scaling touches the fewest
// bytes.
PixelLayout HubFor(PixelLayout from, PixelLayout to, bool scaled) {
  if (IsRgb(from) && IsRgb(to)) return PixelLayout::Rgb32;
  if (to == PixelLayout::Rgb32 && !scaled) return PixelLayout::Rgb32;
  return PixelLayout::Iyuv;
}

// A top-down image of the hub's layout in `storage`.
ImagePlanes HubImage(PixelLayout hub, int width, int height, std::vector<uint8_t>& storage) {
  const FrameGeometry topDown{hub, width, hub == PixelLayout::Rgb32 ? -height : height};
  const size_t bytes = PlanesBytes(topDown);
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

void Decode(PixelLayout from, PixelLayout hub, const ImagePlanes& s, const ImagePlanes& d) {
  if (hub == PixelLayout::Rgb32) {
    ToArgb(from, s, d);
  } else {
    ToI420(from, s, d);
  }
}

void Encode(PixelLayout hub, const ImagePlanes& s, PixelLayout to, const ImagePlanes& d) {
  const int w = s.width, h = s.height;
  if (hub == PixelLayout::Rgb32) {
    if (to == PixelLayout::Rgb24) {
      libyuv::ARGBToRGB24(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
    } else {
      libyuv::ARGBCopy(s.data[0], s.stride[0], d.data[0], d.stride[0], w, h);
    }
    return;
  }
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
                      libyuv::kFilterBilinear);
  } else {
    libyuv::I420Scale(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], s.width, s.height,
                      d.data[0], d.stride[0], d.data[1], d.stride[1], d.data[2], d.stride[2], d.width, d.height,
                      libyuv::kFilterBilinear);
  }
}

bool SharesChromaAcrossRows(PixelLayout layout) {
  return layout == PixelLayout::Nv12 || layout == PixelLayout::Iyuv;
}

int EvenDown(int value) { return value & ~1; }

}  // namespace

FittedRect FitInside(const FrameGeometry& source, const FrameGeometry& target) {
  const int64_t sw = source.width, sh = std::abs(source.height);
  const int tw = target.width, th = std::abs(target.height);
  int w = tw, h = th;
  if (sw * th > sh * tw) {
    h = int((sh * tw * 2 + sw) / (sw * 2));  // rounded
  } else if (sw * th < sh * tw) {
    w = int((sw * th * 2 + sh) / (sh * 2));
  }
  const bool evenColumns = !IsRgb(target.layout);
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
  const bool letterboxed = fit.width != whole.width || fit.height != whole.height;
  if (letterboxed) FillBlack(whole, to.layout);
  const ImagePlanes out = CropPlanes(whole, to.layout, fit.x, fit.y, fit.width, fit.height);

  const bool scaled = fit.width != in.width || fit.height != in.height;
  const PixelLayout hub = HubFor(from.layout, to.layout, scaled);
  const bool targetIsHub = to.layout == hub;

  // Each step writes into the target itself when it is the last one.
  ImagePlanes current = in;
  if (from.layout != hub) {
    const ImagePlanes decoded =
        !scaled && targetIsHub ? out : HubImage(hub, in.width, in.height, decoded_);
    Decode(from.layout, hub, in, decoded);
    current = decoded;
  }
  if (scaled) {
    const ImagePlanes resized = targetIsHub ? out : HubImage(hub, fit.width, fit.height, scaled_);
    Scale(hub, current, resized);
    current = resized;
  }
  if (current.data[0] != out.data[0]) Encode(hub, current, to.layout, out);
}
