// The AVX2 rows of the area scaler (stream/area_scale.h), apart because
// they are compiled for a CPU neither build assumes: call only when
// AreaScaleUsesAvx2 says the CPU and the system have it. They give the
// SSE2 and SSSE3 rows' sums and bytes exactly, twice as many a step.
// Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/area_scale_sse2.h"

// True when the CPU has AVX2 and the system keeps its registers.
bool AreaScaleUsesAvx2();

// AcrossSsse3's work (stream/area_scale_ssse3.h), the same bytes, two
// gathers a step.
void AcrossAvx2(const uint16_t* sums, const AxisTaps& axis, const uint8_t* shuffles, uint8_t* out) noexcept;

// DownSse2's work (stream/area_scale_sse2.h), the same sums.
void DownAvx2(SplitKind kind, const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int bytes,
              uint16_t* first, uint16_t* second, uint16_t* third) noexcept;

// Two rows of offset sums filtered across by the same `axis` (the Us and the
// Vs of a row) into `outA` and `outB`: AcrossAvx2 of each, the same bytes,
// with each gather's indices, shuffle and weights read once for both.
void AcrossBothAvx2(const uint16_t* a, const uint16_t* b, const AxisTaps& axis, const uint8_t* shuffles,
                    uint8_t* outA, uint8_t* outB) noexcept;
