/*
 * Works out where a frame's rows lie in a buffer, cuts rectangles out of that view and paints
 * views black. PlanesOf turns a geometry and a base pointer into plane pointers and strides;
 * CropPlanes and FillBlack then step by those strides alone, so a negative one needs no special
 * case in them. Only FillBlack writes pixels, nothing is allocated, and a view is good only as
 * long as the buffer under it.
 */
#include "stream/image_planes.h"

#include <libyuv/planar_functions.h>

#include <cstdlib>
#include <cstring>

namespace {

int BytesPerPixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Rgb32: return 4;
    case PixelLayout::Rgb24: return 3;
    case PixelLayout::Yuy2:
    case PixelLayout::Uyvy: return 2;
    default: return 1;  // the luma plane of NV12 and IYUV
  }
}

}  // namespace

ImagePlanes PlanesOf(const FrameGeometry& geometry, uint8_t* base) {
  ImagePlanes planes;
  planes.width = geometry.width;
  planes.height = std::abs(geometry.height);
  const int w = planes.width, h = planes.height;
  const int chromaWidth = (w + 1) / 2, chromaHeight = (h + 1) / 2;
  switch (geometry.layout) {
    case PixelLayout::Nv12:
      planes.data[0] = base;
      planes.stride[0] = w;
      planes.data[1] = base + size_t(w) * h;
      // Each chroma row holds interleaved U and V bytes, two per pixel pair, so an odd width makes
      // it longer than the luma row: width 5 gives 3 pairs, 6 bytes.
      planes.stride[1] = chromaWidth * 2;
      break;
    case PixelLayout::Iyuv:
      planes.data[0] = base;
      planes.stride[0] = w;
      planes.data[1] = base + size_t(w) * h;
      planes.stride[1] = chromaWidth;
      // For a 4 x 4 frame U starts at byte 16 and V at 16 + 2 * 2 = 20.
      planes.data[2] = planes.data[1] + size_t(chromaWidth) * chromaHeight;
      planes.stride[2] = chromaWidth;
      break;
    case PixelLayout::Rgb24:
    case PixelLayout::Rgb32: {
      const int stride = int(RowBytes(geometry.layout, w));
      const bool bottomUp = geometry.height > 0;
      // With 480 rows of 2560 bytes, the top row starts at base + 2560 * 479 and each next row
      // lies 2560 bytes lower.
      planes.data[0] = bottomUp ? base + size_t(stride) * (h - 1) : base;
      planes.stride[0] = bottomUp ? -stride : stride;
      break;
    }
    // The height's sign is ignored here: packed YUV starts at `base` either way.
    default:
      planes.data[0] = base;
      planes.stride[0] = int(RowBytes(geometry.layout, w));
      break;
  }
  return planes;
}

ImagePlanes CropPlanes(const ImagePlanes& planes, PixelLayout layout, int x, int y, int width, int height) {
  ImagePlanes crop = planes;
  crop.width = width;
  crop.height = height;
  // The offset must be signed, because y = 2 at a stride of -2560 moves 5120 bytes back.
  crop.data[0] += ptrdiff_t(y) * planes.stride[0] + ptrdiff_t(x) * BytesPerPixel(layout);
  if (layout == PixelLayout::Nv12) {
    // x / 2 pairs of two bytes come to x bytes for an even x; an odd x would start on a V byte and
    // swap the chroma.
    crop.data[1] += ptrdiff_t(y / 2) * planes.stride[1] + x;
  } else if (layout == PixelLayout::Iyuv) {
    crop.data[1] += ptrdiff_t(y / 2) * planes.stride[1] + x / 2;
    crop.data[2] += ptrdiff_t(y / 2) * planes.stride[2] + x / 2;
  }
  return crop;
}

void FillBlack(const ImagePlanes& planes, PixelLayout layout) {
  const int w = planes.width, h = planes.height;
  const int chromaWidth = (w + 1) / 2, chromaHeight = (h + 1) / 2;
  switch (layout) {
    case PixelLayout::Yuy2:
    case PixelLayout::Uyvy: {
      // One pixel pair of black, repeated along every row.
      const uint8_t pair[4] = {16, 128, 16, 128};
      const uint8_t swapped[4] = {128, 16, 128, 16};
      const uint8_t* pattern = layout == PixelLayout::Yuy2 ? pair : swapped;
      for (int row = 0; row < h; ++row) {
        uint8_t* line = planes.data[0] + ptrdiff_t(row) * planes.stride[0];
        for (int x = 0; x < w / 2; ++x) std::memcpy(line + 4 * x, pattern, 4);
      }
      break;
    }
    case PixelLayout::Nv12:
      libyuv::SetPlane(planes.data[0], planes.stride[0], w, h, 16);
      libyuv::SetPlane(planes.data[1], planes.stride[1], chromaWidth * 2, chromaHeight, 128);
      break;
    case PixelLayout::Iyuv:
      libyuv::SetPlane(planes.data[0], planes.stride[0], w, h, 16);
      libyuv::SetPlane(planes.data[1], planes.stride[1], chromaWidth, chromaHeight, 128);
      libyuv::SetPlane(planes.data[2], planes.stride[2], chromaWidth, chromaHeight, 128);
      break;
    default:
      // The width is in bytes and covers pixels only, so padding at the end of a row stays as it
      // was.
      libyuv::SetPlane(planes.data[0], planes.stride[0], w * BytesPerPixel(layout), h, 0);
      break;
  }
}
