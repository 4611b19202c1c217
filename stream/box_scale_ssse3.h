// The SSSE3 rows of the box filter (stream/box_scale.h), apart because they
// are compiled for a CPU the 32-bit build does not assume: call only when
// the CPU has SSSE3.
// Threads: any.
#pragma once

#include <cstdint>

struct BoxKernel;

// The leading bytes of one output row, `wa` times row `a` plus `wb` times
// row `b`, in whole steps of the kernel whose loads stay within
// `sourceRowBytes`; returns how many output bytes it wrote (at most
// `rowBytes`), for the portable rows to finish.
int BoxRowSsse3(const BoxKernel& kernel, const uint8_t* a, int wa, const uint8_t* b, int wb, int sourceRowBytes,
                uint8_t* out, int rowBytes) noexcept;
