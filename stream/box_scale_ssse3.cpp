#include "stream/box_scale_ssse3.h"

#include <tmmintrin.h>

#include "stream/box_kernel.h"

// Compiled for SSSE3 by function attribute, not for the whole file, so that
// nothing the compiler shares with other files (an inline function it
// emits once for all) can carry SSSE3 into code every CPU runs. The 32-bit
// build may be entered on a stack Windows aligns to 4 bytes only, so that
// entry realigns it for the 16-byte values the compiler may spill there.
#if defined(__i386__)
#define VCAM_SSSE3_ENTRY __attribute__((target("ssse3"), force_align_arg_pointer))
#else
#define VCAM_SSSE3_ENTRY __attribute__((target("ssse3")))
#endif

VCAM_SSSE3_ENTRY int BoxRowSsse3(const BoxKernel& k, const uint8_t* a, int wa, const uint8_t* b, int wb,
                                 int sourceRowBytes, uint8_t* out, int rowBytes) noexcept {
  const __m128i rowWeightA = _mm_set1_epi16(short(wa)), rowWeightB = _mm_set1_epi16(short(wb));
  const __m128i half = _mm_set1_epi16(short(k.divisor / 2));
  const __m128i multiplier = _mm_set1_epi16(short(k.multiplier));
  const int stepBytes = k.chunks * 8;
  int done = 0;
  for (int source = 0; source + k.sourceStepReach <= sourceRowBytes && done + stepBytes <= rowBytes;
       source += k.sourceStepBytes, done += stepBytes) {
    for (int c = 0; c < k.chunks; c += 2) {
      __m128i means[2];
      for (int i = 0; i < 2; ++i) {
        const BoxChunk& chunk = k.plan[c + i];
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.shuffle));
        const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.weights));
        const int at = source + chunk.offset;
        const __m128i rowA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
        const __m128i rowB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        // Each output byte's two taps side by side, weighted and summed in 16 bits.
        const __m128i sumA = _mm_maddubs_epi16(_mm_shuffle_epi8(rowA, shuffle), weights);
        const __m128i sumB = _mm_maddubs_epi16(_mm_shuffle_epi8(rowB, shuffle), weights);
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(sumA, rowWeightA), _mm_mullo_epi16(sumB, rowWeightB));
        means[i] = _mm_mulhi_epu16(_mm_add_epi16(sum, half), multiplier);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done + c * 8), _mm_packus_epi16(means[0], means[1]));
    }
  }
  return done;
}
