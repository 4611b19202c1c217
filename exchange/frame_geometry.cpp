#include "exchange/frame_geometry.h"

#include <cstdlib>

PixelLayout LayoutOf(const PixelFormatEntry& entry) {
  switch (entry.formatCode) {
    case 0: return PixelLayout::Yuy2;
    case 2: return PixelLayout::Rgb24;
    case 3: return PixelLayout::Uyvy;
    case 4: return PixelLayout::Nv12;
    case 5: return PixelLayout::Iyuv;
    case 7: return PixelLayout::Mjpg;
    case 8: return PixelLayout::H264;
    default: return PixelLayout::Rgb32;  // codes 1 and 6
  }
}

bool IsCompressed(PixelLayout layout) { return layout == PixelLayout::Mjpg || layout == PixelLayout::H264; }

bool IsRgb(PixelLayout layout) { return layout == PixelLayout::Rgb24 || layout == PixelLayout::Rgb32; }

namespace {

uint32_t BitCountOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Yuy2:
    case PixelLayout::Uyvy: return 16;
    case PixelLayout::Nv12:
    case PixelLayout::Iyuv: return 12;
    case PixelLayout::Rgb32: return 32;
    default: return 24;  // RGB24, and what the compressed types state
  }
}

bool SharesChromaAcrossRows(PixelLayout layout) {
  return layout == PixelLayout::Nv12 || layout == PixelLayout::Iyuv;
}

bool SharesChromaAcrossColumns(PixelLayout layout) {
  return !IsRgb(layout) && !IsCompressed(layout);
}

}  // namespace

uint64_t ImageSize64(uint32_t bitCount, int64_t width, int64_t height) {
  const uint64_t stride = (uint64_t(width) * bitCount + 31) / 32 * 4;
  return stride * uint64_t(std::llabs(height));
}

bool IsUsableGeometry(const FrameGeometry& g) {
  if (g.width <= 0 || g.width > kLargestFrameSide) return false;
  if (g.height == 0 || g.height > kLargestFrameSide || g.height < -kLargestFrameSide) return false;
  if (g.height < 0 && !IsRgb(g.layout)) return false;
  if (ImageSize64(BitCountOf(g.layout), g.width, g.height) > 0x7FFFFFFFu) return false;
  if (SharesChromaAcrossColumns(g.layout) && g.width % 2 != 0) return false;
  if (SharesChromaAcrossRows(g.layout) && g.height % 2 != 0) return false;
  return true;
}

size_t FrameLayoutBytes(const FrameGeometry& g) {
  const size_t width = size_t(g.width), rows = size_t(std::abs(g.height));
  switch (g.layout) {
    case PixelLayout::Yuy2:
    case PixelLayout::Uyvy: return width * 2 * rows;
    case PixelLayout::Nv12:
    case PixelLayout::Iyuv: return width * rows * 3 / 2;
    case PixelLayout::Rgb24: return (width * 3 + 3) / 4 * 4 * rows;
    case PixelLayout::Rgb32: return width * 4 * rows;
    default: return 0;
  }
}

std::optional<FrameGeometry> GeometryOfHeader(const FrameRegionHeader& header) {
  if (header.dataLength <= 0) return std::nullopt;
  const FrameGeometry geometry{LayoutOf(LookupPixelFormat(header.formatCode)), header.width, header.height};
  if (!IsUsableGeometry(geometry)) return std::nullopt;
  return geometry;
}
