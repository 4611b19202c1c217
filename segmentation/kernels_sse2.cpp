// The operators four floats at a time with SSE2 (compiled with -msse2;
// call only on a CPU that has it). SSSE3 adds nothing for float work.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "segmentation/kernels.h"

namespace {
#include "segmentation/kernels_impl.h"

struct Sse {
  __m128 v;
  static constexpr int kWidth = 4;
  static Sse Load(const float* p) { return {_mm_loadu_ps(p)}; }
  void Store(float* p) const { _mm_storeu_ps(p, v); }
  static Sse Set(float f) { return {_mm_set1_ps(f)}; }
  static Sse Add(Sse a, Sse b) { return {_mm_add_ps(a.v, b.v)}; }
  static Sse Sub(Sse a, Sse b) { return {_mm_sub_ps(a.v, b.v)}; }
  static Sse Mul(Sse a, Sse b) { return {_mm_mul_ps(a.v, b.v)}; }
  static Sse Div(Sse a, Sse b) { return {_mm_div_ps(a.v, b.v)}; }
  static Sse MulAdd(Sse a, Sse b, Sse c) { return {_mm_add_ps(_mm_mul_ps(a.v, b.v), c.v)}; }
  static Sse Max(Sse a, Sse b) { return {_mm_max_ps(a.v, b.v)}; }
  static Sse Min(Sse a, Sse b) { return {_mm_min_ps(a.v, b.v)}; }
  static float Sum(Sse a) {
    const __m128 pairs = _mm_add_ps(a.v, _mm_movehl_ps(a.v, a.v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
  }
  // e^x: x = n ln2 + r with |r| <= ln2 / 2, a degree-6 polynomial for e^r,
  // 2^n put straight into the exponent bits. Relative error below 2e-7.
  static Sse Exp(Sse a) {
    const __m128 x = _mm_min_ps(_mm_max_ps(a.v, _mm_set1_ps(-87.f)), _mm_set1_ps(88.f));
    const __m128i n = _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.44269504088896341f)));
    const __m128 nf = _mm_cvtepi32_ps(n);
    __m128 r = _mm_sub_ps(x, _mm_mul_ps(nf, _mm_set1_ps(0.693359375f)));
    r = _mm_sub_ps(r, _mm_mul_ps(nf, _mm_set1_ps(-2.12194440e-4f)));
    __m128 y = _mm_set1_ps(1.9875691500e-4f);
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.3981999507e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(8.3334519073e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(4.1665795894e-2f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.6666665459e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(5.0000001201e-1f));
    y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, _mm_mul_ps(r, r)), r), _mm_set1_ps(1.f));
    const __m128i exponent = _mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23);
    return {_mm_mul_ps(y, _mm_castsi128_ps(exponent))};
  }
};
}  // namespace

namespace segmentation {

const KernelTable& Sse2Kernels() {
  static const KernelTable table = MakeKernelTable<Sse>("SSE2");
  return table;
}

}  // namespace segmentation
