// The SSSE3 rows of the area scaler's filter across (stream/area_scale.h),
// apart because they are compiled for a CPU the 32-bit build does not
// assume: call only when the CPU has SSSE3. Outputs whose runs of two or
// four weights all lie within eight sums from a first one are gathered
// with one load and one byte shuffle, instead of one load an output; they
// give AcrossSse2's bytes exactly.
// Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/area_taps.h"

// True when the CPU has SSSE3.
bool AreaScaleUsesSsse3();

// Outputs a gather takes: four of a table of two weights each, two of four;
// zero for tables of more.
inline int GatheredOutputs(const AxisTaps& axis) { return axis.stride == 2 ? 4 : axis.stride == 4 ? 2 : 0; }

// Bytes of shuffles GatherShuffles writes for `axis`.
inline size_t GatherShufflesBytes(int outputs) { return size_t(outputs) * 8 + 16; }

// Each gather's byte shuffle (16 bytes) of the eight sums from its first
// output's into `shuffles`, true; false (nothing written that counts) when
// some gather's runs reach past those eight, or the table has more than
// four weights an output.
bool GatherShuffles(const AxisTaps& axis, uint8_t* shuffles);

// AcrossSse2's work (stream/area_scale_sse2.h) on a table GatherShuffles
// took, with its shuffles.
void AcrossSsse3(const uint16_t* sums, const AxisTaps& axis, const uint8_t* shuffles, uint8_t* out) noexcept;
