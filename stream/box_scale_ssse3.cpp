#include "stream/box_scale_ssse3.h"

#include <tmmintrin.h>

#include "stream/box_kernel.h"
#include "stream/simd_target.h"

#define VCAM_SSSE3 VCAM_TARGET("ssse3")
#define VCAM_SSSE3_ENTRY VCAM_TARGET_ENTRY("ssse3")

namespace {

// N source rows into N - 1 output rows, the chunks of a step two at a time
// (one 16-byte store each). Everything the loop reads is copied into locals
// first: a store into the output, which may alias anything, would else make
// the compiler load the kernel's plan and the row pointers again.
template <int N, int Chunks>
VCAM_SSSE3 int Group(const BoxKernel& k, const uint8_t* const* sourceRowsIn, uint8_t* const* outRowsIn,
                     int sourceRowBytes, int rowBytes) {
  constexpr int M = N - 1;
  // The rows' taps as constants, so that a weight of 1, 2 or 3 costs an
  // add or two, not a multiply; they depend on the ratio alone.
  constexpr BoxKernel kRows = MakeBoxKernel(PixelLayout::Yuy2, N, M);
  if (k.chunks != Chunks || k.sourceStep != N) return 0;
  const uint8_t* sourceRows[N];
  uint8_t* outRows[M];
  for (int row = 0; row < N; ++row) sourceRows[row] = sourceRowsIn[row];
  for (int row = 0; row < M; ++row) outRows[row] = outRowsIn[row];
  __m128i shuffle[Chunks], weights[Chunks];
  int offsets[Chunks];
  for (int c = 0; c < Chunks; ++c) {
    shuffle[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.plan[c].shuffle));
    weights[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.plan[c].weights));
    offsets[c] = k.plan[c].offset;
  }
  const __m128i half = _mm_set1_epi16(short(k.divisor / 2));
  const __m128i multiplier = _mm_set1_epi16(short(k.multiplier));
  const int sourceStepBytes = k.sourceStepBytes, reach = k.sourceStepReach;

  int done = 0;
  for (int source = 0; source + reach <= sourceRowBytes && done + Chunks * 8 <= rowBytes;
       source += sourceStepBytes, done += Chunks * 8) {
    for (int c = 0; c < Chunks; c += 2) {
      // Each source row filtered across once: every output byte's two taps
      // side by side, weighted and summed in 16 bits.
      __m128i across[N][2];
      for (int row = 0; row < N; ++row) {
        for (int i = 0; i < 2; ++i) {
          const uint8_t* at = sourceRows[row] + source + offsets[c + i];
          const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
          across[row][i] = _mm_maddubs_epi16(_mm_shuffle_epi8(bytes, shuffle[c + i]), weights[c + i]);
        }
      }
      for (int row = 0; row < M; ++row) {
        if (outRows[row] == nullptr) continue;
        __m128i means[2];
        for (int i = 0; i < 2; ++i) {
          const BoxTap* taps = kRows.rows[row];
          const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(across[taps[0].index][i], _mm_set1_epi16(taps[0].weight)),
                                            _mm_mullo_epi16(across[taps[1].index][i], _mm_set1_epi16(taps[1].weight)));
          means[i] = _mm_mulhi_epu16(_mm_add_epi16(sum, half), multiplier);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outRows[row] + done + c * 8), _mm_packus_epi16(means[0], means[1]));
      }
    }
  }
  return done;
}

}  // namespace

VCAM_SSSE3_ENTRY int BoxGroupSsse3(const BoxKernel& k, const uint8_t* const* sourceRows, uint8_t* const* outRows,
                                   int sourceRowBytes, int rowBytes) noexcept {
  switch (k.sourceStep) {
    case 2: return Group<2, 2>(k, sourceRows, outRows, sourceRowBytes, rowBytes);
    case 3: return Group<3, 2>(k, sourceRows, outRows, sourceRowBytes, rowBytes);
    case 4: return Group<4, 6>(k, sourceRows, outRows, sourceRowBytes, rowBytes);
    default: return 0;
  }
}
