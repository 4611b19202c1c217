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

// Outputs k .. k + 15 of a table of `Stride` (two or four) weights each,
// into their bytes.
template <int Stride>
VCAM_AVX512 inline __m128i SixteenBytes(const uint16_t* sums, const AxisTaps& axis, const uint16_t* indices,
                                        size_t k) {
  if (Stride == 2) return BytesOf(SixteenOfTwo(sums, axis.first, axis.weights, indices, k));
  const __m512i totals =
      _mm512_inserti64x4(_mm512_zextsi256_si512(EightOfFour(sums, axis.first, axis.weights, indices, k)),
                         EightOfFour(sums, axis.first, axis.weights, indices, k + 8), 1);
  return BytesOf(totals);
}

// Pixel pairs of a packed row sixteen at a time: 32 lumas, 16 Us and 16 Vs
// filtered across and put together; returns the pairs done.
template <int LumaStride, int ChromaStride>
VCAM_AVX512 size_t Packed(const uint16_t* lumas, const uint16_t* us, const uint16_t* vs, const AxisTaps& lumaColumns,
                          const uint16_t* lumaIndices, const AxisTaps& chromaColumns, const uint16_t* chromaIndices,
                          bool lumaFirst, uint8_t* out) {
  const AxisTaps luma = lumaColumns, chroma = chromaColumns;  // in locals: a store may alias anything
  const size_t pairs = size_t(chroma.count);
  size_t p = 0;
  for (; p + 16 <= pairs; p += 16) {
    const __m128i y0 = SixteenBytes<LumaStride>(lumas, luma, lumaIndices, 2 * p);
    const __m128i y1 = SixteenBytes<LumaStride>(lumas, luma, lumaIndices, 2 * p + 16);
    const __m128i u = SixteenBytes<ChromaStride>(us, chroma, chromaIndices, p);
    const __m128i v = SixteenBytes<ChromaStride>(vs, chroma, chromaIndices, p);
    const __m128i uv[2] = {_mm_unpacklo_epi8(u, v), _mm_unpackhi_epi8(u, v)};
    const __m128i y[2] = {y0, y1};
    __m128i* to = reinterpret_cast<__m128i*>(out + 4 * p);
    for (int h = 0; h < 2; ++h) {
      _mm_storeu_si128(to + 2 * h, lumaFirst ? _mm_unpacklo_epi8(y[h], uv[h]) : _mm_unpacklo_epi8(uv[h], y[h]));
      _mm_storeu_si128(to + 2 * h + 1, lumaFirst ? _mm_unpackhi_epi8(y[h], uv[h]) : _mm_unpackhi_epi8(uv[h], y[h]));
    }
  }
  return p;
}

// U V pairs sixteen at a time; returns the pairs done.
template <int Stride>
VCAM_AVX512 size_t Pairs(const uint16_t* us, const uint16_t* vs, const AxisTaps& columns, const uint16_t* indices,
                         uint8_t* out) {
  const AxisTaps chroma = columns;  // in locals: a store may alias anything
  const size_t pairs = size_t(chroma.count);
  size_t p = 0;
  for (; p + 16 <= pairs; p += 16) {
    const __m128i u = SixteenBytes<Stride>(us, chroma, indices, p), v = SixteenBytes<Stride>(vs, chroma, indices, p);
    __m128i* to = reinterpret_cast<__m128i*>(out + 2 * p);
    _mm_storeu_si128(to, _mm_unpacklo_epi8(u, v));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(u, v));
  }
  return p;
}

}  // namespace

VCAM_AVX512_ENTRY int AcrossPairsAvx512(const uint16_t* us, const uint16_t* vs, const AxisTaps& columns,
                                        const uint16_t* indices, uint8_t* out) noexcept {
  if (!indices) return 0;
  const size_t done = columns.stride == 2 ? Pairs<2>(us, vs, columns, indices, out)
                                          : Pairs<4>(us, vs, columns, indices, out);
  _mm256_zeroupper();
  return int(done);
}

VCAM_AVX512_ENTRY int AcrossPackedAvx512(const uint16_t* lumas, const uint16_t* us, const uint16_t* vs,
                                         const AxisTaps& lumaColumns, const uint16_t* lumaIndices,
                                         const AxisTaps& chromaColumns, const uint16_t* chromaIndices, bool lumaFirst,
                                         uint8_t* out) noexcept {
  if (!lumaIndices || !chromaIndices || lumaColumns.count != 2 * chromaColumns.count) return 0;
  const uint16_t* const li = lumaIndices;
  const uint16_t* const ci = chromaIndices;
  size_t done = 0;
  switch ((lumaColumns.stride == 4 ? 2 : 0) + (chromaColumns.stride == 4 ? 1 : 0)) {
    case 0: done = Packed<2, 2>(lumas, us, vs, lumaColumns, li, chromaColumns, ci, lumaFirst, out); break;
    case 1: done = Packed<2, 4>(lumas, us, vs, lumaColumns, li, chromaColumns, ci, lumaFirst, out); break;
    case 2: done = Packed<4, 2>(lumas, us, vs, lumaColumns, li, chromaColumns, ci, lumaFirst, out); break;
    default: done = Packed<4, 4>(lumas, us, vs, lumaColumns, li, chromaColumns, ci, lumaFirst, out); break;
  }
  _mm256_zeroupper();
  return int(done);
}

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
