#include "stream/area_scale_avx2.h"

#include <immintrin.h>
#include <libyuv/cpu_id.h>

#include "stream/area_scale.h"
#include "stream/area_scale_ssse3.h"
#include "stream/area_totals.h"
#include "stream/simd_target.h"

// The stack Windows gives is aligned to 16 bytes at most, which the
// compiler cannot realign for 32-byte spills: the file is assembled with
// every aligned vector move made unaligned (CMakeLists.txt).
#define VCAM_AVX2 VCAM_TARGET("avx2")
#define VCAM_AVX2_ENTRY VCAM_TARGET_ENTRY("avx2")

namespace {

constexpr int kMostRows = 8;  // rows summed at once; more are summed in turns

VCAM_AVX2 inline __m256i Load(const void* at) { return _mm256_loadu_si256(static_cast<const __m256i*>(at)); }
VCAM_AVX2 inline void Store(void* at, __m256i value) { _mm256_storeu_si256(static_cast<__m256i*>(at), value); }

// `sum` plus the carried sums at `carry` (offset), when rows were summed before.
VCAM_AVX2 inline __m256i WithCarry(__m256i sum, const uint16_t* carry) {
  return carry ? _mm256_add_epi16(sum, _mm256_xor_si256(Load(carry), _mm256_set1_epi16(short(0x8000)))) : sum;
}

// The even and the odd 16-bit lanes of a and b, in order (exact for offset
// sums); the packs work within each half, put back in order after.
VCAM_AVX2 inline __m256i EvenLanes(__m256i a, __m256i b) {
  const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16),
                                            _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16));
  return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
}
VCAM_AVX2 inline __m256i OddLanes(__m256i a, __m256i b) {
  const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
  return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
}

// The rows' weighted sums of 32 bytes from `i`: the even bytes into
// `evens` and the odd ones into `odds`, each in order.
// Weights below 128 (`Narrow`, a shrinking of 2:1 or more down) fit a
// signed byte: each byte times its weight in one multiply-add of bytes,
// the other byte of the pair times 0, exact (at most 255 x 127).
template <int Count, bool Narrow>
VCAM_AVX2 inline void AddPairs(const uint8_t* const* rows, const uint16_t* weights, int count, int i, __m256i& evens,
                               __m256i& odds) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  const int n = Count > 0 ? Count : count;
  for (int r = 0; r < n; ++r) {
    const __m256i x = Load(rows[r] + i), w = _mm256_set1_epi16(short(weights[r]));
    if (Narrow) {
      evens = _mm256_add_epi16(evens, _mm256_maddubs_epi16(x, w));
      odds = _mm256_add_epi16(odds, _mm256_maddubs_epi16(x, _mm256_slli_epi16(w, 8)));
    } else {
      evens = _mm256_add_epi16(evens, _mm256_mullo_epi16(_mm256_and_si256(x, low), w));
      odds = _mm256_add_epi16(odds, _mm256_mullo_epi16(_mm256_srli_epi16(x, 8), w));
    }
  }
}

// Sums down of up to kMostRows rows (`Count`, or `count` when 0), taken
// apart by kind as they are made; the last few bytes by DownBytesPlain.
template <SplitKind Kind, int Count, bool Narrow>
VCAM_AVX2 void DownRows(const uint8_t* const* rows, const uint16_t* weights, int count, int bytes, bool carry,
                        uint16_t* first, uint16_t* second, uint16_t* third) {
  const __m256i offset = _mm256_set1_epi16(short(0x8000));
  const int n = Count > 0 ? Count : count;
  constexpr bool kPacked = Kind == SplitKind::kLumaFirst || Kind == SplitKind::kChromaFirst;
  constexpr int kStep = kPacked ? 64 : 32;
  int i = 0;
  for (; i + kStep <= bytes; i += kStep) {
    if (Kind == SplitKind::kNone) {
      __m256i low = offset, high = offset;
      for (int r = 0; r < n; ++r) {
        const __m256i w = _mm256_set1_epi16(short(weights[r]));
        const __m128i* at = reinterpret_cast<const __m128i*>(rows[r] + i);
        low = _mm256_add_epi16(low, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(at)), w));
        high = _mm256_add_epi16(high, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(at + 1)), w));
      }
      Store(first + i, WithCarry(low, carry ? first + i : nullptr));
      Store(first + i + 16, WithCarry(high, carry ? first + i + 16 : nullptr));
    } else if (Kind == SplitKind::kPairs) {
      __m256i us = offset, vs = offset;
      AddPairs<Count, Narrow>(rows, weights, count, i, us, vs);
      Store(first + i / 2, WithCarry(us, carry ? first + i / 2 : nullptr));
      Store(second + i / 2, WithCarry(vs, carry ? second + i / 2 : nullptr));
    } else {
      // Lumas in one byte of each pair, chromas (U V U V) in the other.
      __m256i evens[2] = {offset, offset}, odds[2] = {offset, offset};
      AddPairs<Count, Narrow>(rows, weights, count, i, evens[0], odds[0]);
      AddPairs<Count, Narrow>(rows, weights, count, i + 32, evens[1], odds[1]);
      const bool lumaFirst = Kind == SplitKind::kLumaFirst;
      const __m256i* lumas = lumaFirst ? evens : odds;
      const __m256i* chromas = lumaFirst ? odds : evens;
      Store(first + i / 2, WithCarry(lumas[0], carry ? first + i / 2 : nullptr));
      Store(first + i / 2 + 16, WithCarry(lumas[1], carry ? first + i / 2 + 16 : nullptr));
      Store(second + i / 4, WithCarry(EvenLanes(chromas[0], chromas[1]), carry ? second + i / 4 : nullptr));
      Store(third + i / 4, WithCarry(OddLanes(chromas[0], chromas[1]), carry ? third + i / 4 : nullptr));
    }
  }
  DownBytesPlain(Kind, rows, weights, n, i, bytes, carry, first, second, third);
}

template <SplitKind Kind, bool Narrow>
VCAM_AVX2 void DownCount(const uint8_t* const* rows, const uint16_t* factors, int count, int bytes, bool carry,
                         uint16_t* first, uint16_t* second, uint16_t* third) {
  switch (count) {
    case 1: return DownRows<Kind, 1, Narrow>(rows, factors, count, bytes, carry, first, second, third);
    case 2: return DownRows<Kind, 2, Narrow>(rows, factors, count, bytes, carry, first, second, third);
    case 3: return DownRows<Kind, 3, Narrow>(rows, factors, count, bytes, carry, first, second, third);
    case 4: return DownRows<Kind, 4, Narrow>(rows, factors, count, bytes, carry, first, second, third);
    case 5: return DownRows<Kind, 5, Narrow>(rows, factors, count, bytes, carry, first, second, third);
    default: return DownRows<Kind, 0, Narrow>(rows, factors, count, bytes, carry, first, second, third);
  }
}

template <SplitKind Kind>
VCAM_AVX2 void DownKind(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int bytes,
                        uint16_t* first, uint16_t* second, uint16_t* third) {
  const uint8_t* rows[kMostRows];
  uint16_t factors[kMostRows];
  bool started = false;
  int t = 0;
  while (t < taps || !started) {
    int count = 0;
    bool narrow = Kind != SplitKind::kNone;  // one row's bytes are taken in order, not in pairs
    for (; t < taps && count < kMostRows; ++t) {
      if (weights[t] == 0) continue;
      rows[count] = top + t * stride;
      narrow = narrow && weights[t] < 128;
      factors[count++] = weights[t];
    }
    const bool carry = started;
    if (narrow) {
      DownCount<Kind, true>(rows, factors, count, bytes, carry, first, second, third);
    } else {
      DownCount<Kind, false>(rows, factors, count, bytes, carry, first, second, third);
    }
    started = true;
  }
  _mm256_zeroupper();
}

// Two gathers (stream/area_scale_ssse3.h) side by side: the sums from
// outputs k's and `second`'s first, each half shuffled by its gather's
// shuffle and multiplied by its outputs' weights (the shuffles, 2 stride
// bytes an output, and the weights of both lie one after the other).
VCAM_AVX2 inline __m256i TwoGathers(const uint16_t* sums, const int32_t* first, const uint16_t* weights,
                                    const uint8_t* shuffles, size_t k, size_t second, int stride) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + first[k]));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + first[second]));
  const __m256i values = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  return _mm256_madd_epi16(_mm256_shuffle_epi8(values, Load(shuffles + k * 2 * stride)),
                           Load(weights + k * stride));
}

VCAM_AVX2 inline void StoreEight(__m128i low, __m128i high, uint8_t* out) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), AreaTotalsToBytes(low, high));
}

// Outputs k .. k + 7 of a table of four weights each: halves k, k + 1 |
// k + 2, k + 3 and k + 4, k + 5 | k + 6, k + 7, two lanes of products an
// output, each output's added into one: k, k + 1, k + 4, k + 5 | k + 2,
// k + 3, k + 6, k + 7.
VCAM_AVX2 inline __m256i EightOfFour(const uint16_t* sums, const int32_t* first, const uint16_t* weights,
                                     const uint8_t* shuffles, size_t k) {
  const __m256 x = _mm256_castsi256_ps(TwoGathers(sums, first, weights, shuffles, k, k + 2, 4));
  const __m256 y = _mm256_castsi256_ps(TwoGathers(sums, first, weights, shuffles, k + 4, k + 6, 4));
  return _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Sixteen outputs' totals, eight in `a` and the next eight in `b`, into
// bytes out .. out + 15: converted and packed a whole vector at a time, the
// low quarters of both halves put together, and put in order by `order`.
VCAM_AVX2 inline void StoreSixteen(__m256i a, __m256i b, __m128i order, uint8_t* out) {
  const __m256i restore = _mm256_set1_epi32(32768 * kAreaColumnUnit + (1 << (kAreaShift - 1)));
  a = _mm256_srli_epi32(_mm256_add_epi32(a, restore), kAreaShift);
  b = _mm256_srli_epi32(_mm256_add_epi32(b, restore), kAreaShift);
  const __m256i words = _mm256_packs_epi32(a, b);
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), _MM_SHUFFLE(3, 1, 2, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm256_castsi256_si128(bytes), order));
}

// 16 bytes in both halves.
VCAM_AVX2 inline __m256i Both(const void* at) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(at)));
}

// One gather of two rows: the sums of `a` and of `b` from output k's first,
// in the low and the high half, each shuffled by that gather's shuffle and
// multiplied by its outputs' weights (`stride` a output).
VCAM_AVX2 inline __m256i GatherBoth(const uint16_t* a, const uint16_t* b, const int32_t* first,
                                    const uint16_t* weights, const uint8_t* shuffles, size_t k, int stride) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + first[k]));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + first[k]));
  const __m256i values = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  const __m256i shuffle = Both(shuffles + k * 2 * stride), w = Both(weights + k * stride);
  return _mm256_madd_epi16(_mm256_shuffle_epi8(values, shuffle), w);
}

// Outputs k .. k + 3 of each of two rows of a table of four weights
// each: a gather two outputs, two lanes of products each, added into one.
VCAM_AVX2 inline __m256i FourOfBoth(const uint16_t* a, const uint16_t* b, const int32_t* first,
                                    const uint16_t* weights, const uint8_t* shuffles, size_t k) {
  const __m256 x = _mm256_castsi256_ps(GatherBoth(a, b, first, weights, shuffles, k, 4));
  const __m256 y = _mm256_castsi256_ps(GatherBoth(a, b, first, weights, shuffles, k + 2, 4));
  return _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Eight outputs of each of two rows from their totals (outputs k .. k + 3
// of the first row, then of the second, in `low`; k + 4 .. k + 7 in `high`).
VCAM_AVX2 inline void StoreBoth(__m256i low, __m256i high, uint8_t* a, uint8_t* b) {
  const __m256i restore = _mm256_set1_epi32(32768 * kAreaColumnUnit + (1 << (kAreaShift - 1)));
  low = _mm256_srli_epi32(_mm256_add_epi32(low, restore), kAreaShift);
  high = _mm256_srli_epi32(_mm256_add_epi32(high, restore), kAreaShift);
  const __m256i words = _mm256_packs_epi32(low, high);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(a), _mm256_castsi256_si128(bytes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(b), _mm256_extracti128_si256(bytes, 1));
}

}  // namespace

bool AreaScaleUsesAvx2() { return libyuv::TestCpuFlag(libyuv::kCpuHasAVX2) != 0; }

VCAM_AVX2_ENTRY void DownAvx2(SplitKind kind, const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps,
                              int bytes, uint16_t* first, uint16_t* second, uint16_t* third) noexcept {
  switch (kind) {
    case SplitKind::kNone: return DownKind<SplitKind::kNone>(top, stride, weights, taps, bytes, first, second, third);
    case SplitKind::kLumaFirst:
      return DownKind<SplitKind::kLumaFirst>(top, stride, weights, taps, bytes, first, second, third);
    case SplitKind::kChromaFirst:
      return DownKind<SplitKind::kChromaFirst>(top, stride, weights, taps, bytes, first, second, third);
    case SplitKind::kPairs: return DownKind<SplitKind::kPairs>(top, stride, weights, taps, bytes, first, second, third);
  }
}

VCAM_AVX2_ENTRY void AcrossAvx2(const uint16_t* sums, const AxisTaps& axis, const uint8_t* shuffles,
                                uint8_t* out) noexcept {
  // The table in locals: a store of a byte may alias anything.
  const int32_t* const first = axis.first;
  const uint16_t* const weights = axis.weights;
  const size_t count = size_t(axis.count);
  size_t k = 0;
  if (axis.stride == 2) {
    // Outputs k .. k + 3 in the low half, k + 4 .. k + 7 in the high one.
    const __m128i order = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
    for (; k + 16 <= count; k += 16) {
      StoreSixteen(TwoGathers(sums, first, weights, shuffles, k, k + 4, 2),
                   TwoGathers(sums, first, weights, shuffles, k + 8, k + 12, 2), order, out + k);
    }
    for (; k + 8 <= count; k += 8) {
      const __m256i totals = TwoGathers(sums, first, weights, shuffles, k, k + 4, 2);
      StoreEight(_mm256_castsi256_si128(totals), _mm256_extracti128_si256(totals, 1), out + k);
    }
  } else {
    // Outputs k, k + 1, k + 4, k + 5 in the low half, the rest in the high one.
    const __m128i order = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    for (; k + 16 <= count; k += 16) {
      StoreSixteen(EightOfFour(sums, first, weights, shuffles, k), EightOfFour(sums, first, weights, shuffles, k + 8),
                   order, out + k);
    }
    for (; k + 8 <= count; k += 8) {
      const __m256i totals = EightOfFour(sums, first, weights, shuffles, k);
      const __m128i low = _mm256_castsi256_si128(totals), high = _mm256_extracti128_si256(totals, 1);
      StoreEight(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high), out + k);
    }
  }
  _mm256_zeroupper();
  // The last few as the SSE2 rows do them.
  if (k < count) AcrossSse2From(sums, axis, int(k), out);
}

VCAM_AVX2_ENTRY void AcrossBothAvx2(const uint16_t* a, const uint16_t* b, const AxisTaps& axis,
                                    const uint8_t* shuffles, uint8_t* outA, uint8_t* outB) noexcept {
  // The table in locals: a store of a byte may alias anything.
  const int32_t* const first = axis.first;
  const uint16_t* const weights = axis.weights;
  const size_t count = size_t(axis.count);
  size_t k = 0;
  if (axis.stride == 2) {
    for (; k + 8 <= count; k += 8) {
      StoreBoth(GatherBoth(a, b, first, weights, shuffles, k, 2), GatherBoth(a, b, first, weights, shuffles, k + 4, 2),
                outA + k, outB + k);
    }
  } else {
    for (; k + 8 <= count; k += 8) {
      StoreBoth(FourOfBoth(a, b, first, weights, shuffles, k), FourOfBoth(a, b, first, weights, shuffles, k + 4),
                outA + k, outB + k);
    }
  }
  _mm256_zeroupper();
  // The last few as the SSE2 rows do them.
  if (k < count) {
    AcrossSse2From(a, axis, int(k), outA);
    AcrossSse2From(b, axis, int(k), outB);
  }
}
