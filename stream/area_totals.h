// The last step the area scaler's vector rows share across: eight outputs'
// 32-bit totals of offset sums times weights into their bytes, the offset
// taken off, rounded and shifted down (stream/area_scale.h). SSE2, which
// both builds assume, so the SSSE3 and AVX2 rows inline it too.
// Threads: any.
#pragma once

#include <emmintrin.h>

#include "stream/area_scale.h"

// Totals of outputs 0 .. 3 in `low`, 4 .. 7 in `high`: their bytes in the
// low eight of the result.
inline __m128i AreaTotalsToBytes(__m128i low, __m128i high) {
  const __m128i restore = _mm_set1_epi32(32768 * kAreaColumnUnit + (1 << (kAreaShift - 1)));
  low = _mm_srli_epi32(_mm_add_epi32(low, restore), kAreaShift);
  high = _mm_srli_epi32(_mm_add_epi32(high, restore), kAreaShift);
  const __m128i words = _mm_packs_epi32(low, high);
  return _mm_packus_epi16(words, words);
}
