// What one frame's bytes are: its pixel layout and size, which sizes each
// layout allows, and how many bytes a frame takes. Shared by the header
// check, the pin's types and the pixel conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "exchange/pixel_format.h"
#include "exchange/shared_names.h"

// The pixel layouts the camera knows, numbered by the producer's format
// codes (code 6 is laid out as RGB32, so it has no layout of its own).
enum class PixelLayout { Yuy2 = 0, Rgb32 = 1, Rgb24 = 2, Uyvy = 3, Nv12 = 4, Iyuv = 5, Mjpg = 7, H264 = 8 };

// No frame side beyond this is streamed: larger values come only from a
// broken or hostile header.
constexpr int32_t kLargestFrameSide = 16384;

struct FrameGeometry {
  PixelLayout layout;
  int32_t width;
  // Negative only for RGB: the rows are stored top-down. A positive RGB
  // height stores them bottom-up; YUV rows are always top-down.
  int32_t height;

  bool operator==(const FrameGeometry& other) const {
    return layout == other.layout && width == other.width && height == other.height;
  }
  bool operator!=(const FrameGeometry& other) const { return !(*this == other); }
};

PixelLayout LayoutOf(const PixelFormatEntry& entry);
bool IsCompressed(PixelLayout layout);
bool IsRgb(PixelLayout layout);
// Pixel pairs share chroma (all YUV layouts); row pairs share it too (4:2:0).
bool SharesChromaAcrossColumns(PixelLayout layout);
bool SharesChromaAcrossRows(PixelLayout layout);

// The image size a type states for these values (rows padded to 4 bytes),
// in 64 bits so that no header can wrap it.
uint64_t ImageSize64(uint32_t bitCount, int64_t width, int64_t height);

// True when a frame of this geometry can be described and streamed: sides
// positive (a negative height only for RGB) and at most kLargestFrameSide,
// the image size a positive 32-bit value, and even sides where the layout
// shares chroma between pixels.
bool IsUsableGeometry(const FrameGeometry& geometry);

// Bytes of one stored row of the first plane: RGB rows padded to 4 bytes.
size_t RowBytes(PixelLayout layout, int32_t width);

// Bytes of one uncompressed frame in the producer's layout; 0 for
// compressed layouts. Odd sides of a 4:2:0 layout (which only the
// conversion's own scratch images have) round its chroma planes up.
size_t FrameLayoutBytes(const FrameGeometry& geometry);

// The producer's frame as its header describes it, or nothing when the
// header announces no frame (dataLength 0 or negative) or an unusable one.
std::optional<FrameGeometry> GeometryOfHeader(const FrameRegionHeader& header);
