// The blend (see blend_row.h). The luma is summed in integers (weights in
// 1/256 of 255, as 16-bit products), so that the vector and the portable
// forms agree to the bit.
#include "producer_app/effects/blend_row.h"

#include <emmintrin.h>

#include <algorithm>

namespace producer_app {
namespace {

constexpr int kWeightB = 29, kWeightG = 150, kWeightR = 77;  // of 256
constexpr float kLumaScale = 1.f / (256.f * 255.f);

inline int AlphaOf(float a, float b, int luma) {
  const float alpha = std::min(std::max(a * (float(luma) * kLumaScale) + b, 0.f), 1.f);
  return _mm_cvtss_si32(_mm_set_ss(alpha * 256.f));  // rounded as the vector form rounds
}

}  // namespace

void BlendRowPortable(uint8_t* frame, const uint8_t* background, const float* a, const float* b, int begin,
                      int width) {
  for (int x = begin; x < width; ++x) {
    uint8_t* p = frame + size_t(x) * 4;
    const uint8_t* q = background + size_t(x) * 4;
    const int alpha = AlphaOf(a[x], b[x], p[0] * kWeightB + p[1] * kWeightG + p[2] * kWeightR);
    for (int c = 0; c < 4; ++c) p[c] = uint8_t((p[c] * alpha + q[c] * (256 - alpha) + 128) >> 8);
  }
}

void BlendRow(uint8_t* frame, const uint8_t* background, const float* a, const float* b, int width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights = _mm_set_epi16(0, kWeightR, kWeightG, kWeightB, 0, kWeightR, kWeightG, kWeightB);
  const __m128i full = _mm_set1_epi16(256), half = _mm_set1_epi16(128);
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + size_t(x) * 4));
    const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(background + size_t(x) * 4));
    const __m128i low = _mm_unpacklo_epi8(pixels, zero), high = _mm_unpackhi_epi8(pixels, zero);
    // Per pixel two partial sums (B w + G w, R w + 0), then added.
    const __m128 sumsLow = _mm_castsi128_ps(_mm_madd_epi16(low, weights));
    const __m128 sumsHigh = _mm_castsi128_ps(_mm_madd_epi16(high, weights));
    const __m128i luma = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(sumsLow, sumsHigh, _MM_SHUFFLE(2, 0, 2, 0))),
                                       _mm_castps_si128(_mm_shuffle_ps(sumsLow, sumsHigh, _MM_SHUFFLE(3, 1, 3, 1))));
    __m128 alpha = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(a + x), _mm_mul_ps(_mm_cvtepi32_ps(luma), _mm_set1_ps(kLumaScale))),
                              _mm_loadu_ps(b + x));
    alpha = _mm_min_ps(_mm_max_ps(alpha, _mm_setzero_ps()), _mm_set1_ps(1.f));
    const __m128i alpha32 = _mm_cvtps_epi32(_mm_mul_ps(alpha, _mm_set1_ps(256.f)));
    const __m128i alpha16 = _mm_packs_epi32(alpha32, alpha32);       // a0 a1 a2 a3 a0 a1 a2 a3
    const __m128i pairs = _mm_unpacklo_epi16(alpha16, alpha16);      // a0 a0 a1 a1 a2 a2 a3 a3
    const __m128i alphaLow = _mm_unpacklo_epi32(pairs, pairs);       // a0 x4, a1 x4
    const __m128i alphaHigh = _mm_unpackhi_epi32(pairs, pairs);      // a2 x4, a3 x4
    const auto mix = [&](__m128i fg, __m128i bg, __m128i weight) {
      const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(fg, weight),
                                                      _mm_mullo_epi16(bg, _mm_sub_epi16(full, weight))), half);
      return _mm_srli_epi16(sum, 8);
    };
    const __m128i outLow = mix(low, _mm_unpacklo_epi8(back, zero), alphaLow);
    const __m128i outHigh = mix(high, _mm_unpackhi_epi8(back, zero), alphaHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + size_t(x) * 4), _mm_packus_epi16(outLow, outHigh));
  }
  BlendRowPortable(frame, background, a, b, x, width);
}

}  // namespace producer_app
