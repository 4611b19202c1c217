#include "stream/area_scale_avx512.h"

// The compiler's own AVX-512 intrinsics pass an undefined vector as the
// unused source of their masked builtins, which it then warns of.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>
#include <libyuv/cpu_id.h>

#include "stream/area_scale.h"
#include "stream/area_scale_sse2.h"
#include "stream/simd_target.h"

// Assembled with every aligned vector move made unaligned, as the AVX2
// rows are (CMakeLists.txt): the stack is not aligned for 64-byte spills.
#define VCAM_AVX512 VCAM_TARGET("avx512bw,avx512vl")
#define VCAM_AVX512_ENTRY VCAM_TARGET_ENTRY("avx512bw,avx512vl")

namespace {

VCAM_AVX512 inline __m512i Load(const void* at) { return _mm512_loadu_si512(at); }

// Sixteen outputs' totals into their bytes, the offset taken off, rounded
// and shifted down.
VCAM_AVX512 inline __m128i BytesOf(__m512i totals) {
  const __m512i restore = _mm512_set1_epi32(32768 * kAreaColumnUnit + (1 << (kAreaShift - 1)));
  return _mm512_cvtepi32_epi8(_mm512_srli_epi32(_mm512_add_epi32(totals, restore), kAreaShift));
}

// Outputs k .. k + 15 of a table of two weights each.
VCAM_AVX512 inline __m512i SixteenOfTwo(const uint16_t* sums, const int32_t* first, const uint16_t* weights,
                                        const uint16_t* indices, size_t k) {
  const __m512i values = _mm512_permutexvar_epi16(Load(indices + k * 2), Load(sums + first[k]));
  return _mm512_madd_epi16(values, Load(weights + k * 2));
}

// Outputs k .. k + 7 of a table of four weights each: each output's two
// lanes of products added into one.
VCAM_AVX512 inline __m256i EightOfFour(const uint16_t* sums, const int32_t* first, const uint16_t* weights,
                                       const uint16_t* indices, size_t k) {
  const __m512i values = _mm512_permutexvar_epi16(Load(indices + k * 4), Load(sums + first[k]));
  const __m512i products = _mm512_madd_epi16(values, Load(weights + k * 4));
  return _mm512_cvtepi64_epi32(_mm512_add_epi32(products, _mm512_srli_epi64(products, 32)));
}

}  // namespace

bool AreaScaleUsesAvx512() {
  return libyuv::TestCpuFlag(libyuv::kCpuHasAVX512BW) != 0 && libyuv::TestCpuFlag(libyuv::kCpuHasAVX512VL) != 0;
}

bool PermuteIndices(const AxisTaps& axis, uint16_t* indices) {
  const int perGroup = PermutedOutputs(axis);
  if (perGroup == 0) return false;
  const int taps = 32 / perGroup;
  for (int k = 0; k + perGroup <= axis.count; k += perGroup) {
    uint16_t* group = indices + size_t(k) * taps;
    for (int j = 0; j < perGroup; ++j) {
      const int lane = axis.first[k + j] - axis.first[k];
      if (lane < 0 || lane + taps > 32) return false;
      for (int t = 0; t < taps; ++t) group[j * taps + t] = uint16_t(lane + t);
    }
  }
  return true;
}

VCAM_AVX512_ENTRY void AcrossAvx512(const uint16_t* sums, const AxisTaps& axis, const uint16_t* indices,
                                    uint8_t* out) noexcept {
  // The table in locals: a store of a byte may alias anything.
  const int32_t* const first = axis.first;
  const uint16_t* const weights = axis.weights;
  const size_t count = size_t(axis.count);
  size_t k = 0;
  if (axis.stride == 2) {
    for (; k + 16 <= count; k += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                       BytesOf(SixteenOfTwo(sums, first, weights, indices, k)));
    }
  } else {
    for (; k + 16 <= count; k += 16) {
      const __m512i totals = _mm512_inserti64x4(_mm512_zextsi256_si512(EightOfFour(sums, first, weights, indices, k)),
                                                EightOfFour(sums, first, weights, indices, k + 8), 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), BytesOf(totals));
    }
    if (k + 8 <= count) {
      const __m512i totals = _mm512_zextsi256_si512(EightOfFour(sums, first, weights, indices, k));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), BytesOf(totals));
      k += 8;
    }
  }
  _mm256_zeroupper();
  // The last few as the SSE2 rows do them.
  if (k < count) AcrossSse2From(sums, axis, int(k), out);
}
