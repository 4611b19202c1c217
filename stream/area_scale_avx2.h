// The AVX2 rows of the area scaler's sums down (stream/area_scale.h), apart
// because they are compiled for a CPU neither build assumes: call only
// when AreaScaleUsesAvx2 says the CPU and the system have it. They give
// DownSse2's sums exactly, twice as many a step.
// Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/area_scale_sse2.h"

// True when the CPU has AVX2 and the system keeps its registers.
bool AreaScaleUsesAvx2();

// DownSse2's work (stream/area_scale_sse2.h), the same sums.
void DownAvx2(SplitKind kind, const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int bytes,
              uint16_t* first, uint16_t* second, uint16_t* third) noexcept;
