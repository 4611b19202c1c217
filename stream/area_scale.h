// Scaling YUV pictures at any ratio in their own layout (YUY2, UYVY, NV12,
// IYUV), a band of output rows at a time read straight from the source:
// shrinking takes an exact area average, growing interpolates linearly
// (stream/area_taps.h), each axis for itself and each kind of sample on
// its own grid, so that a chroma sample stays the mean of the chroma over
// the pixels it covers. Weights are 1/256ths down and 1/16384ths across: a
// flat area keeps its value exactly, and every other sample is within
// about a level of the exact mean.
//
// Each output row is first filtered down the source rows its taps take
// (16 bits a source byte, one row), then across; SSE2 (which both builds
// assume) where it has rows for it, the sums down and the short runs
// across in AVX2 (a row's Us and Vs in one pass, by their one table), the
// short runs across in AVX-512 or SSSE3 where the CPU has them, else
// portable code that gives the same bytes.
//
// Threads: any; a plan is read only once made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exchange/frame_geometry.h"
#include "stream/area_taps.h"
#include "stream/image_planes.h"

// True for the layouts this scaler works in.
bool IsAreaScaleLayout(PixelLayout layout);

// A scaling's weights along each axis, for lumas and chromas, and the one
// row of 16-bit sums between its two passes; all in the caller's scratch.
struct AreaPlan {
  PixelLayout layout = PixelLayout::Yuy2;
  int sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
  AxisTaps lumaColumns, chromaColumns, lumaRows, chromaRows;
  uint16_t* down = nullptr;            // sums down the rows, a source byte each
  uint16_t* channelRows[3] = {};       // the SSE2 rows' sums of each kind apart
  uint8_t* channelBytes[3] = {};       // and their results, before they are put together
  // The SSSE3 rows' byte shuffles gathering each table's runs, or null
  // where its runs do not fit them (stream/area_scale_ssse3.h).
  const uint8_t* lumaShuffles = nullptr;
  const uint8_t* chromaShuffles = nullptr;
  // The AVX-512 rows' word permutes, or null where the runs do not fit
  // them (stream/area_scale_avx512.h).
  const uint16_t* lumaIndices = nullptr;
  const uint16_t* chromaIndices = nullptr;
  size_t bytes = 0;  // of the scratch, AreaPlanBytes
};

// Weights sum to kAreaRowUnit down and kAreaColumnUnit across; the sum of
// both is shifted down by kAreaShift, rounded.
constexpr int kAreaRowUnit = 256, kAreaColumnUnit = 16384, kAreaShift = 8 + 14;

// Bytes of scratch a plan from `sourceWidth` x `sourceHeight` to `width` x
// `height` in `layout` takes.
size_t AreaPlanBytes(PixelLayout layout, int sourceWidth, int sourceHeight, int width, int height);

// The plan, its tables written into `scratch` (AreaPlanBytes of it,
// aligned as new[] aligns).
AreaPlan MakeAreaPlan(PixelLayout layout, int sourceWidth, int sourceHeight, int width, int height,
                      uint8_t* scratch);

enum class AreaRowPath {
  kFastest,   // SSE2 rows where there are any, and AVX-512, AVX2 and SSSE3 ones where the CPU has them
  kAvx2,      // the same without the AVX-512 ones, the same bytes
  kSsse3,     // the same without the AVX2 ones, the same bytes
  kSse2,      // the SSE2 rows alone, the same bytes
  kPortable,  // plain C++, the same bytes
};

// Rows [firstRow, firstRow + band.height) of the scaled picture written
// into `band` (its width the plan's; a 4:2:0 band starts on an even row).
// A packed row of an odd width is written in whole pixel pairs: the pixel
// past the edge repeats the last (its stride must have room).
void AreaScaleRows(const AreaPlan& plan, const ImagePlanes& source, int firstRow, const ImagePlanes& band,
                   AreaRowPath path = AreaRowPath::kFastest) noexcept;
