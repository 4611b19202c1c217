// The SSE2 rows of the area scaler (stream/area_scale.h). Both builds
// assume SSE2 (the 32-bit one is compiled with it), so these need no check
// of the CPU. Their sums are kept offset by 32768 (each 16-bit sum with its
// top bit flipped), so that SSE2's signed multiply-add and packing take
// them whole.
// Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/area_taps.h"

// `bytes` sums down `taps` source rows from `top`, `stride` apart, each
// weighted by `weights` (summing to kAreaRowUnit), offset.
void DownSse2(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int bytes,
              uint16_t* out) noexcept;

// How a row of sums holds its kinds of sample.
enum class SplitKind {
  kNone,         // one kind
  kLumaFirst,    // Y U Y V (YUY2): into lumas, Us, Vs
  kChromaFirst,  // U Y V Y (UYVY): the same
  kPairs,        // U V (NV12's chroma): into Us, Vs (`first` and `second`)
};

// A row of `count` offset sums taken apart by kind.
void SplitSse2(SplitKind kind, const uint16_t* sums, int count, uint16_t* first, uint16_t* second,
               uint16_t* third) noexcept;

// One kind's offset sums filtered across by `axis` (its weights summing to
// kAreaColumnUnit) into `out`, `outStride` bytes apart.
void AcrossSse2(const uint16_t* sums, const AxisTaps& axis, uint8_t* out, int outStride) noexcept;
