// The area scaler's short runs across in AVX-512 (stream/area_scale.h):
// each output's sums picked out of 32 adjacent ones by a word permute,
// eight or sixteen outputs a multiply-add, where the byte shuffles of the
// SSSE3 and AVX2 rows reach only eight. The same totals, so the same bytes.
// Chosen at run time (AVX-512 BW and VL).
// Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/area_taps.h"

bool AreaScaleUsesAvx512();

// Outputs a permute serves: sixteen of two weights, eight of four; 0 for
// other tables.
inline int PermutedOutputs(const AxisTaps& axis) { return axis.stride == 2 ? 16 : axis.stride == 4 ? 8 : 0; }

// Bytes of indices PermuteIndices writes for `outputs` outputs.
inline size_t PermuteIndicesBytes(int outputs) { return (size_t(outputs) / 8 + 1) * 64; }

// Each whole group of PermutedOutputs outputs' 32 word indices into the
// 32 sums from its first output's first; false where a group's runs do
// not lie within them (or the table has no permutes).
bool PermuteIndices(const AxisTaps& axis, uint16_t* indices);

// Sums a row must hold past its last sample for these rows' loads.
constexpr int kAvx512SumsPast = 32;

// One kind's offset sums filtered across by `axis` into axis.count bytes
// at `out`, with the indices of PermuteIndices.
void AcrossAvx512(const uint16_t* sums, const AxisTaps& axis, const uint16_t* indices, uint8_t* out) noexcept;

// A packed row's lumas, Us and Vs filtered across by tables with permutes
// and put together into pixel pairs at `out` (Y U Y V, or U Y V Y unless
// `lumaFirst`), with no bytes of each kind apart: the bytes of
// AcrossAvx512 and MergeSse2. Does whole sixteens of pairs and returns how
// many pairs it did: 0 when a table has no permutes.
int AcrossPackedAvx512(const uint16_t* lumas, const uint16_t* us, const uint16_t* vs, const AxisTaps& lumaColumns,
                       const uint16_t* lumaIndices, const AxisTaps& chromaColumns, const uint16_t* chromaIndices,
                       bool lumaFirst, uint8_t* out) noexcept;

// The same for a row of U V pairs (NV12's chroma): AcrossAvx512 of each
// and MergeSse2 of the two, whole sixteens of pairs.
int AcrossPairsAvx512(const uint16_t* us, const uint16_t* vs, const AxisTaps& columns, const uint16_t* indices,
                      uint8_t* out) noexcept;
