// Shrinking packed 4:2:2 YUV (YUY2, UYVY) by the ratios cameras step
// between most, with an exact box: 2:1 (2160p to 1080p, 1080p to 540p, 720p
// to 360p, 480p to 240p), 3:2 (1080p to 720p, 540p to 360p) and 4:3 (720p
// to 540p). Every output luma is the area-weighted mean of the source lumas
// its box covers, every chroma of the chromas of its own kind, rounded to
// nearest: no aliasing, and none of the blur of a bilinear step. libyuv
// keeps every other ratio: its box turns bilinear below half the size.
//
// In libyuv's shape: plain functions over planes and strides, a band of
// output rows at a time read straight from the source, so that a caller
// can convert each band while it is in the cache. SSSE3 where the CPU has
// it (chosen at run time: the 32-bit build assumes only SSE2), else
// portable rows that give the same bytes.
//
// Threads: any; no state but constant tables.
#pragma once

#include "exchange/frame_geometry.h"
#include "stream/image_planes.h"

struct BoxKernel;

// The kernel that shrinks a `layout` picture of `sourceWidth` x
// `sourceHeight` to exactly `width` x `height`, or nullptr when the layout
// or the ratio is not one it has.
const BoxKernel* FindBoxKernel(PixelLayout layout, int sourceWidth, int sourceHeight, int width, int height);

enum class BoxRowPath {
  kFastest,   // SSSE3 where the CPU has it
  kPortable,  // plain C++, the same bytes
};

// True when kFastest runs SSSE3 rows on this CPU.
bool BoxScaleUsesSsse3();

// Rows [firstRow, firstRow + band.height) of `source` shrunk by `kernel`
// into `band`, whose width is the scaled width. Rows are written in whole
// pixel pairs: a scaled width of an odd number of pixels fills its last
// pair whole (its stride must have room), the pixel shown there as an
// exact box gives it, the one past the edge a copy.
void BoxScaleRows(const BoxKernel& kernel, const ImagePlanes& source, int firstRow, const ImagePlanes& band,
                  BoxRowPath path = BoxRowPath::kFastest) noexcept;
