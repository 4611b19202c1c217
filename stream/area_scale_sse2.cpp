#include "stream/area_scale_sse2.h"

#include <emmintrin.h>

#include <cstring>

#include "stream/area_scale.h"

// The 32-bit build may be entered on a stack Windows aligns to 4 bytes
// only: each entry realigns it for the 16-byte values the compiler may
// spill there.
#if defined(__i386__)
#define VCAM_SSE2_ENTRY __attribute__((force_align_arg_pointer))
#else
#define VCAM_SSE2_ENTRY
#endif

namespace {

constexpr int kMostRows = 8;  // rows summed at once; more are summed in turns

__m128i Load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
__m128i Load8(const void* at) { return _mm_loadl_epi64(static_cast<const __m128i*>(at)); }
void Store(void* at, __m128i value) { _mm_storeu_si128(static_cast<__m128i*>(at), value); }
void Store8(void* at, __m128i value) { _mm_storel_epi64(static_cast<__m128i*>(at), value); }

// The even and the odd 16-bit lanes of a and b, in order: exact for
// offset sums, which are signed 16-bit values.
__m128i EvenLanes(__m128i a, __m128i b) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}
__m128i OddLanes(__m128i a, __m128i b) { return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)); }

// The rows' weighted sums of 16 bytes from `i`: of bytes 0..7 into `low`
// and 8..15 into `high` (one kind), or of the even bytes into `low` and
// the odd ones into `high` (two kinds side by side, taken apart for free).
template <int Count, bool EvenOdd>
void AddRows(const uint8_t* const* rows, const __m128i* factors, int count, int i, __m128i& low, __m128i& high) {
  const __m128i zero = _mm_setzero_si128(), bytes = _mm_set1_epi16(0x00FF);
  const int n = Count > 0 ? Count : count;
  for (int r = 0; r < n; ++r) {
    const __m128i x = Load(rows[r] + i);
    const __m128i a = EvenOdd ? _mm_and_si128(x, bytes) : _mm_unpacklo_epi8(x, zero);
    const __m128i b = EvenOdd ? _mm_srli_epi16(x, 8) : _mm_unpackhi_epi8(x, zero);
    low = _mm_add_epi16(low, _mm_mullo_epi16(a, factors[r]));
    high = _mm_add_epi16(high, _mm_mullo_epi16(b, factors[r]));
  }
}

// `sum` plus the carried row's eight sums at `carry` (offset), when rows
// were summed before.
__m128i WithCarry(__m128i sum, const uint16_t* carry) {
  return carry ? _mm_add_epi16(sum, _mm_xor_si128(Load(carry), _mm_set1_epi16(short(0x8000)))) : sum;
}

// Sums down of up to kMostRows rows (`Count` of them, or `count` when 0),
// taken apart by kind as they are made. `carry` says the outputs hold sums
// of rows summed before (each is read before it is written again).
template <SplitKind Kind, int Count>
void DownRows(const uint8_t* const* rows, const __m128i* factors, int count, int bytes, bool carry,
              uint16_t* first, uint16_t* second, uint16_t* third) {
  const __m128i offset = _mm_set1_epi16(short(0x8000));
  constexpr bool kPacked = Kind == SplitKind::kLumaFirst || Kind == SplitKind::kChromaFirst;
  constexpr int kStep = kPacked ? 32 : 16;
  int i = 0;
  for (; i + kStep <= bytes; i += kStep) {
    if (Kind == SplitKind::kNone) {
      __m128i low = offset, high = offset;
      AddRows<Count, false>(rows, factors, count, i, low, high);
      Store(first + i, WithCarry(low, carry ? first + i : nullptr));
      Store(first + i + 8, WithCarry(high, carry ? first + i + 8 : nullptr));
    } else if (Kind == SplitKind::kPairs) {
      __m128i us = offset, vs = offset;
      AddRows<Count, true>(rows, factors, count, i, us, vs);
      Store(first + i / 2, WithCarry(us, carry ? first + i / 2 : nullptr));
      Store(second + i / 2, WithCarry(vs, carry ? second + i / 2 : nullptr));
    } else {
      // Lumas in one lane of each pair of bytes, chromas (U V U V) in the other.
      __m128i evens[2] = {offset, offset}, odds[2] = {offset, offset};
      AddRows<Count, true>(rows, factors, count, i, evens[0], odds[0]);
      AddRows<Count, true>(rows, factors, count, i + 16, evens[1], odds[1]);
      const bool lumaFirst = Kind == SplitKind::kLumaFirst;
      const __m128i* lumas = lumaFirst ? evens : odds;
      const __m128i* chromas = lumaFirst ? odds : evens;
      Store(first + i / 2, WithCarry(lumas[0], carry ? first + i / 2 : nullptr));
      Store(first + i / 2 + 8, WithCarry(lumas[1], carry ? first + i / 2 + 8 : nullptr));
      Store(second + i / 4, WithCarry(EvenLanes(chromas[0], chromas[1]), carry ? second + i / 4 : nullptr));
      Store(third + i / 4, WithCarry(OddLanes(chromas[0], chromas[1]), carry ? third + i / 4 : nullptr));
    }
  }
  // The rest a byte at a time, each to its kind's row.
  const int n = Count > 0 ? Count : count;
  for (; i < bytes; ++i) {
    unsigned sum = 0;
    for (int r = 0; r < n; ++r) sum += unsigned(_mm_cvtsi128_si32(factors[r]) & 0xFFFF) * rows[r][i];
    uint16_t* to = first + i;
    if (Kind == SplitKind::kPairs) {
      to = (i % 2 == 0 ? first : second) + i / 2;
    } else if (Kind != SplitKind::kNone) {
      const int slot = i % 4;
      const bool luma = Kind == SplitKind::kLumaFirst ? slot % 2 == 0 : slot % 2 == 1;
      const bool u = Kind == SplitKind::kLumaFirst ? slot == 1 : slot == 0;
      to = luma ? first + i / 2 : (u ? second : third) + i / 4;
    }
    if (carry) sum += uint16_t(*to ^ 0x8000);
    *to = uint16_t((sum & 0xFFFF) ^ 0x8000);
  }
}

template <SplitKind Kind>
void DownKind(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int bytes, uint16_t* first,
              uint16_t* second, uint16_t* third) {
  const uint8_t* rows[kMostRows];
  __m128i factors[kMostRows];
  bool started = false;
  int t = 0;
  while (t < taps || !started) {
    int count = 0;
    for (; t < taps && count < kMostRows; ++t) {
      if (weights[t] == 0) continue;
      rows[count] = top + t * stride;
      factors[count++] = _mm_set1_epi16(short(weights[t]));
    }
    const bool carry = started;
    switch (count) {
      case 1: DownRows<Kind, 1>(rows, factors, count, bytes, carry, first, second, third); break;
      case 2: DownRows<Kind, 2>(rows, factors, count, bytes, carry, first, second, third); break;
      case 3: DownRows<Kind, 3>(rows, factors, count, bytes, carry, first, second, third); break;
      case 4: DownRows<Kind, 4>(rows, factors, count, bytes, carry, first, second, third); break;
      case 5: DownRows<Kind, 5>(rows, factors, count, bytes, carry, first, second, third); break;
      case 6: DownRows<Kind, 6>(rows, factors, count, bytes, carry, first, second, third); break;
      case 7: DownRows<Kind, 7>(rows, factors, count, bytes, carry, first, second, third); break;
      default: DownRows<Kind, 0>(rows, factors, count, bytes, carry, first, second, third); break;
    }
    started = true;
  }
}

// Outputs k .. k + 7 of a table of two weights each: four outputs a
// multiply-add, each output's two products in one lane.
template <bool Clamp>
__m128i EightOfTwo(const uint16_t* sums, const int32_t* first, const uint16_t* weights, int k, int last) {
  __m128i totals[2];
  for (int h = 0; h < 2; ++h) {
    int32_t pairs[4];
    for (int j = 0; j < 4; ++j) {
      const int a = Clamp && k + 4 * h + j > last ? last : k + 4 * h + j;
      std::memcpy(&pairs[j], sums + first[a], sizeof(int32_t));
    }
    const int a = Clamp && k + 4 * h > last ? last : k + 4 * h;
    const __m128i values = _mm_setr_epi32(pairs[0], pairs[1], pairs[2], pairs[3]);
    totals[h] = _mm_madd_epi16(values, Load(weights + size_t(a) * 2));
  }
  const __m128i restore = _mm_set1_epi32(32768 * kAreaColumnUnit + (1 << (kAreaShift - 1)));
  const __m128i low = _mm_srli_epi32(_mm_add_epi32(totals[0], restore), kAreaShift);
  const __m128i high = _mm_srli_epi32(_mm_add_epi32(totals[1], restore), kAreaShift);
  const __m128i words = _mm_packs_epi32(low, high);
  return _mm_packus_epi16(words, words);
}

// Outputs k .. k + 7 of a table of four weights each: two outputs a
// multiply-add, their four lanes of products added into one per output.
template <bool Clamp>
__m128i EightOfFour(const uint16_t* sums, const int32_t* first, const uint16_t* weights, int k, int last) {
  __m128i p[4];
  for (int j = 0; j < 4; ++j) {
    const int a = Clamp && k + 2 * j > last ? last : k + 2 * j;
    const int b = Clamp && k + 2 * j + 1 > last ? last : k + 2 * j + 1;
    const __m128i values = _mm_unpacklo_epi64(Load8(sums + first[a]), Load8(sums + first[b]));
    p[j] = _mm_madd_epi16(values, Load(weights + size_t(a) * 4));
  }
  // Lanes of p[j]: a's halves, b's halves; sums in the order k, k+2, k+1, k+3.
  __m128i totals[2];
  for (int h = 0; h < 2; ++h) {
    const __m128i t0 = _mm_unpacklo_epi32(p[2 * h], p[2 * h + 1]), t1 = _mm_unpackhi_epi32(p[2 * h], p[2 * h + 1]);
    const __m128i sums4 = _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
    totals[h] = _mm_shuffle_epi32(sums4, _MM_SHUFFLE(3, 1, 2, 0));
  }
  const __m128i restore = _mm_set1_epi32(32768 * kAreaColumnUnit + (1 << (kAreaShift - 1)));
  const __m128i low = _mm_srli_epi32(_mm_add_epi32(totals[0], restore), kAreaShift);
  const __m128i high = _mm_srli_epi32(_mm_add_epi32(totals[1], restore), kAreaShift);
  const __m128i words = _mm_packs_epi32(low, high);
  return _mm_packus_epi16(words, words);
}

// Four outputs' sums of products (a 32-bit lane each) added across.
__m128i AddAcross(__m128i s0, __m128i s1, __m128i s2, __m128i s3) {
  const __m128i a = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
  const __m128i b = _mm_add_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
  return _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
}

// Output k's sum of products over its weights, eight at a time.
__m128i Products(const uint16_t* sums, const int32_t* first, const uint16_t* weights, int stride, int k) {
  const uint16_t* at = sums + first[k];
  const uint16_t* w = weights + size_t(k) * stride;
  __m128i total = _mm_madd_epi16(Load(at), Load(w));
  for (int t = 8; t < stride; t += 8) total = _mm_add_epi32(total, _mm_madd_epi16(Load(at + t), Load(w + t)));
  return total;
}

// Outputs k .. k + 7 of a table of whole eights of weights.
template <bool Clamp>
__m128i EightOfMany(const uint16_t* sums, const int32_t* first, const uint16_t* weights, int stride, int k,
                    int last) {
  __m128i totals[2];
  for (int h = 0; h < 2; ++h) {
    __m128i s[4];
    for (int j = 0; j < 4; ++j) {
      s[j] = Products(sums, first, weights, stride, Clamp && k + 4 * h + j > last ? last : k + 4 * h + j);
    }
    totals[h] = AddAcross(s[0], s[1], s[2], s[3]);
  }
  const __m128i restore = _mm_set1_epi32(32768 * kAreaColumnUnit + (1 << (kAreaShift - 1)));
  const __m128i low = _mm_srli_epi32(_mm_add_epi32(totals[0], restore), kAreaShift);
  const __m128i high = _mm_srli_epi32(_mm_add_epi32(totals[1], restore), kAreaShift);
  const __m128i words = _mm_packs_epi32(low, high);
  return _mm_packus_epi16(words, words);
}

}  // namespace

VCAM_SSE2_ENTRY void DownSse2(SplitKind kind, const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps,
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

VCAM_SSE2_ENTRY void AcrossSse2(const uint16_t* sums, const AxisTaps& axis, uint8_t* out) noexcept {
  // The table in locals: a store of a byte may alias anything, and would
  // else have them loaded again after each.
  const int32_t* const first = axis.first;
  const uint16_t* const weights = axis.weights;
  const int stride = axis.stride, count = axis.count, last = count - 1;
  // Whole eights, then the last few with their indices held to the table.
  int k = 0;
  if (stride == 2) {
    for (; k + 8 <= count; k += 8) Store8(out + k, EightOfTwo<false>(sums, first, weights, k, last));
  } else if (stride == 4) {
    for (; k + 8 <= count; k += 8) Store8(out + k, EightOfFour<false>(sums, first, weights, k, last));
  } else {
    for (; k + 8 <= count; k += 8) Store8(out + k, EightOfMany<false>(sums, first, weights, stride, k, last));
  }
  if (k < count) {
    const __m128i eight = stride == 2   ? EightOfTwo<true>(sums, first, weights, k, last)
                          : stride == 4 ? EightOfFour<true>(sums, first, weights, k, last)
                                        : EightOfMany<true>(sums, first, weights, stride, k, last);
    alignas(16) uint8_t rest[16];
    Store(rest, eight);
    for (int i = 0; k + i < count; ++i) out[k + i] = rest[i];
  }
}

VCAM_SSE2_ENTRY void MergeSse2(SplitKind kind, const uint8_t* first, const uint8_t* second, const uint8_t* third,
                               int count, uint8_t* out) noexcept {
  int i = 0;
  if (kind == SplitKind::kPairs) {
    for (; i + 8 <= count; i += 8) Store(out + 2 * i, _mm_unpacklo_epi8(Load8(first + i), Load8(second + i)));
    for (; i < count; ++i) {
      out[2 * i] = first[i];
      out[2 * i + 1] = second[i];
    }
    return;
  }
  // Pixel pairs: two lumas, a U and a V each.
  const bool lumaFirst = kind == SplitKind::kLumaFirst;
  for (; i + 8 <= count; i += 8) {
    const __m128i lumas = Load(first + 2 * i), chromas = _mm_unpacklo_epi8(Load8(second + i), Load8(third + i));
    if (lumaFirst) {
      Store(out + 4 * i, _mm_unpacklo_epi8(lumas, chromas));
      Store(out + 4 * i + 16, _mm_unpackhi_epi8(lumas, chromas));
    } else {
      Store(out + 4 * i, _mm_unpacklo_epi8(chromas, lumas));
      Store(out + 4 * i + 16, _mm_unpackhi_epi8(chromas, lumas));
    }
  }
  for (; i < count; ++i) {
    uint8_t* pair = out + 4 * i;
    pair[lumaFirst ? 0 : 1] = first[2 * i];
    pair[lumaFirst ? 2 : 3] = first[2 * i + 1];
    pair[lumaFirst ? 1 : 0] = second[i];
    pair[lumaFirst ? 3 : 2] = third[i];
  }
}
