// The operators eight floats at a time with AVX2 and FMA (compiled with
// -mavx2 -mfma; call only on a CPU that has both).
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "segmentation/kernels.h"

namespace {
#include "segmentation/kernels_impl.h"

// Passed to the shared templates as their vector type, so its member names and signatures must
// match those of Lane.
struct Avx {
  __m256 v;
  static constexpr int kWidth = 8;
  static Avx Load(const float* p) { return {_mm256_loadu_ps(p)}; }
  void Store(float* p) const { _mm256_storeu_ps(p, v); }
  static Avx Set(float f) { return {_mm256_set1_ps(f)}; }
  static Avx Add(Avx a, Avx b) { return {_mm256_add_ps(a.v, b.v)}; }
  static Avx Sub(Avx a, Avx b) { return {_mm256_sub_ps(a.v, b.v)}; }
  static Avx Mul(Avx a, Avx b) { return {_mm256_mul_ps(a.v, b.v)}; }
  static Avx Div(Avx a, Avx b) { return {_mm256_div_ps(a.v, b.v)}; }
  static Avx MulAdd(Avx a, Avx b, Avx c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
  static Avx Max(Avx a, Avx b) { return {_mm256_max_ps(a.v, b.v)}; }
  static Avx Min(Avx a, Avx b) { return {_mm256_min_ps(a.v, b.v)}; }
  // Folds the eight lanes in halves: 1 to 8 become 6, 8, 10, 12, then 16 and 20, then 36. The
  // order of addition differs from a left-to-right loop, so the rounding can too.
  static float Sum(Avx a) {
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(a.v), _mm256_extractf128_ps(a.v, 1));
    const __m128 pairs = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
  }
  // As the SSE2 build's: x = n ln2 + r, a polynomial for e^r, 2^n in the exponent bits.
  static Avx Exp(Avx a) {
    // The clamp keeps n between -126 and 127, so the biased exponent below stays within 1 to 254,
    // the range of normal floats.
    const __m256 x = _mm256_min_ps(_mm256_max_ps(a.v, _mm256_set1_ps(-87.f)), _mm256_set1_ps(88.f));
    const __m256i n = _mm256_cvtps_epi32(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)));
    const __m256 nf = _mm256_cvtepi32_ps(n);
    // ln2 is taken off in two parts, a coarse one and a small correction, to keep digits of r that
    // a single float constant would lose. For x = 1, n is 1 and r about 0.307; e^r is about 1.359,
    // and doubling it gives 2.718.
    __m256 r = _mm256_fnmadd_ps(nf, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(nf, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 y = _mm256_set1_ps(1.9875691500e-4f);
    y = _mm256_fmadd_ps(y, r, _mm256_set1_ps(1.3981999507e-3f));
    y = _mm256_fmadd_ps(y, r, _mm256_set1_ps(8.3334519073e-3f));
    y = _mm256_fmadd_ps(y, r, _mm256_set1_ps(4.1665795894e-2f));
    y = _mm256_fmadd_ps(y, r, _mm256_set1_ps(1.6666665459e-1f));
    y = _mm256_fmadd_ps(y, r, _mm256_set1_ps(5.0000001201e-1f));
    y = _mm256_add_ps(_mm256_fmadd_ps(y, _mm256_mul_ps(r, r), r), _mm256_set1_ps(1.f));
    const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23);
    return {_mm256_mul_ps(y, _mm256_castsi256_ps(exponent))};
  }
};
}  // namespace

namespace segmentation {

const KernelTable& Avx2Kernels() {
  // Built on the first call; later calls return the same table.
  static const KernelTable table = MakeKernelTable<Avx>("AVX2");
  return table;
}

}  // namespace segmentation
