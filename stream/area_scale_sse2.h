// The SSE2 rows of the area scaler (stream/area_scale.h). Both builds
// assume SSE2 (the 32-bit one is compiled with it), so these need no check
// of the CPU. Each kind of sample is taken apart into a row of its own on
// the way down, filtered across into bytes of its own, and the kinds put
// back together; the sums between are kept offset by 32768 (each 16-bit
// sum with its top bit flipped), so that SSE2's signed multiply-add and
// packing take them whole.
// Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/area_taps.h"

// How a plane's row holds its kinds of sample.
enum class SplitKind {
  kNone,         // one kind
  kLumaFirst,    // Y U Y V (YUY2): lumas, Us, Vs
  kChromaFirst,  // U Y V Y (UYVY): the same
  kPairs,        // U V (NV12's chroma): Us, Vs into `first` and `second`
};

// `bytes` source bytes summed down `taps` rows from `top`, `stride` apart,
// each weighted by `weights` (summing to kAreaRowUnit), offset, and taken
// apart by kind into `first`, `second` and `third`.
void DownSse2(SplitKind kind, const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int bytes,
              uint16_t* first, uint16_t* second, uint16_t* third) noexcept;

// One kind's offset sums filtered across by `axis` (its weights summing to
// kAreaColumnUnit) into axis.count bytes at `out`.
void AcrossSse2(const uint16_t* sums, const AxisTaps& axis, uint8_t* out) noexcept;

// The kinds' bytes put together into `count` samples of the row (pixel
// pairs for a packed row, U V pairs for NV12's chroma).
void MergeSse2(SplitKind kind, const uint8_t* first, const uint8_t* second, const uint8_t* third, int count,
               uint8_t* out) noexcept;
