/*
 * Decides whether a frame's layout and size can be streamed, and works out how many bytes it
 * takes. GeometryOfHeader builds a geometry from a header and returns it only once
 * IsUsableGeometry accepts it. The size functions check nothing themselves, so they count on sides
 * that were checked before.
 */
#include "exchange/frame_geometry.h"

#include <cstdlib>

PixelLayout LayoutOf(const PixelFormatEntry& entry) {
  // The table's lookup turns code 6 into the RGB32 row.
  return PixelLayout(LookupPixelFormat(entry.formatCode).formatCode);
}

bool IsCompressed(PixelLayout layout) { return layout == PixelLayout::Mjpg || layout == PixelLayout::H264; }

bool IsRgb(PixelLayout layout) { return layout == PixelLayout::Rgb24 || layout == PixelLayout::Rgb32; }

bool SharesChromaAcrossColumns(PixelLayout layout) { return !IsRgb(layout) && !IsCompressed(layout); }

bool SharesChromaAcrossRows(PixelLayout layout) {
  return layout == PixelLayout::Nv12 || layout == PixelLayout::Iyuv;
}

// Rounds each row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16
// bytes. The sign of the height only gives the row order and is dropped.
uint64_t ImageSize64(uint32_t bitCount, int64_t width, int64_t height) {
  const uint64_t stride = (uint64_t(width) * bitCount + 31) / 32 * 4;
  return stride * uint64_t(std::llabs(height));
}

bool IsUsableGeometry(const FrameGeometry& g) {
  if (g.width <= 0 || g.width > kLargestFrameSide) return false;
  if (g.height == 0 || g.height > kLargestFrameSide || g.height < -kLargestFrameSide) return false;
  if (g.height < 0 && !IsRgb(g.layout)) return false;
  const uint32_t bitCount = LookupPixelFormat(int32_t(g.layout)).bitCount;
  // The sides are bounded by now, so no negative width reaches the unsigned conversion and the
  // product cannot wrap 64 bits.
  if (ImageSize64(bitCount, g.width, g.height) > 0x7FFFFFFFu) return false;
  if (SharesChromaAcrossColumns(g.layout) && g.width % 2 != 0) return false;
  if (SharesChromaAcrossRows(g.layout) && g.height % 2 != 0) return false;
  return true;
}

size_t RowBytes(PixelLayout layout, int32_t width) {
  const size_t w = size_t(width);
  switch (layout) {
    // Width 5 needs 15 bytes and takes 16.
    case PixelLayout::Rgb24: return (w * 3 + 3) / 4 * 4;
    case PixelLayout::Rgb32: return w * 4;
    case PixelLayout::Yuy2:
    case PixelLayout::Uyvy: return w * 2;
    default: return w;  // the luma plane of NV12 and IYUV
  }
}

size_t FrameLayoutBytes(const FrameGeometry& g) {
  if (IsCompressed(g.layout)) return 0;
  const size_t rows = size_t(std::abs(g.height));
  const size_t luma = RowBytes(g.layout, g.width) * rows;
  if (!SharesChromaAcrossRows(g.layout)) return luma;
  const size_t chromaWidth = (size_t(g.width) + 1) / 2, chromaRows = (rows + 1) / 2;
  // Counts both chroma planes, or one interleaved plane of the same total: a 4 x 2 frame takes 8 +
  // 2 * 2 * 1 = 12 bytes.
  return luma + 2 * chromaWidth * chromaRows;
}

std::optional<FrameGeometry> GeometryOfHeader(const FrameRegionHeader& header) {
  if (header.dataLength <= 0) return std::nullopt;
  const FrameGeometry geometry{LayoutOf(LookupPixelFormat(header.formatCode)), header.width, header.height};
  if (!IsUsableGeometry(geometry)) return std::nullopt;
  return geometry;
}
