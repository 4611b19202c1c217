// The SSSE3 rows of the box filter (stream/box_scale.h), apart because they
// are compiled for a CPU the 32-bit build does not assume: call only when
// the CPU has SSSE3.
// Threads: any.
#pragma once

#include <cstdint>

struct BoxKernel;

// One group of the kernel's rows: its N source rows (`sourceRows`) into
// its M output rows (`outRows`, null for a row not wanted), each source
// row filtered across once for all the output rows that take it. Writes
// the leading bytes of each row in whole steps whose loads stay within
// `sourceRowBytes`, and returns how many (at most `rowBytes`), for the
// portable rows to finish.
int BoxGroupSsse3(const BoxKernel& kernel, const uint8_t* const* sourceRows, uint8_t* const* outRows,
                  int sourceRowBytes, int rowBytes) noexcept;
