#include "stream/area_scale_sse2.h"

#include <emmintrin.h>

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

constexpr int kMostRows = 32;  // rows a chunk of taps holds at once

__m128i Load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
void Store(void* at, __m128i value) { _mm_storeu_si128(static_cast<__m128i*>(at), value); }

// The even and the odd 16-bit lanes of a and b, in order: exact for
// offset sums, which are signed 16-bit values.
__m128i EvenLanes(__m128i a, __m128i b) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}
__m128i OddLanes(__m128i a, __m128i b) { return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)); }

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

// Up to four rows, their weights held in registers for the whole row.
template <int Count>
void DownFew(const uint8_t* const* rows, const unsigned* factors, int bytes, uint16_t* out) {
  const __m128i zero = _mm_setzero_si128(), offset = _mm_set1_epi16(short(0x8000));
  __m128i weight[Count];
  const uint8_t* row[Count];
  for (int r = 0; r < Count; ++r) {
    weight[r] = _mm_set1_epi16(short(factors[r]));
    row[r] = rows[r];
  }
  int i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i low = offset, high = offset;
    for (int r = 0; r < Count; ++r) {
      const __m128i x = Load(row[r] + i);
      low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), weight[r]));
      high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), weight[r]));
    }
    Store(out + i, low);
    Store(out + i + 8, high);
  }
  for (; i < bytes; ++i) {
    unsigned sum = 0;
    for (int r = 0; r < Count; ++r) sum += factors[r] * row[r][i];
    out[i] = uint16_t(sum ^ 0x8000);
  }
}

// Four outputs' sums from two multiply-adds whose lanes are [a's first
// half, a's second, b's first, b's second] for outputs (a, b) = (k, k + 1)
// and (k + 2, k + 3).
__m128i Halves(__m128i p0, __m128i p1) {
  const __m128i t0 = _mm_unpacklo_epi32(p0, p1), t1 = _mm_unpackhi_epi32(p0, p1);
  const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));  // k, k+2, k+1, k+3
  return _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 1, 2, 0));
}

}  // namespace

VCAM_SSE2_ENTRY void DownSse2(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int bytes,
                              uint16_t* out) noexcept {
  // Only the rows that weigh anything, a chunk at a time; the first chunk
  // writes the sums, each later one adds to them, the last offsets them.
  const uint8_t* rows[kMostRows];
  unsigned factors[kMostRows];
  if (taps <= 4) {
    int count = 0;
    for (int t = 0; t < taps; ++t) {
      if (weights[t] == 0) continue;
      rows[count] = top + t * stride;
      factors[count++] = weights[t];
    }
    switch (count) {
      case 1: return DownFew<1>(rows, factors, bytes, out);
      case 2: return DownFew<2>(rows, factors, bytes, out);
      case 3: return DownFew<3>(rows, factors, bytes, out);
      case 4: return DownFew<4>(rows, factors, bytes, out);
      default: break;
    }
  }
  int chunkStart = 0;
  const __m128i zero = _mm_setzero_si128(), offset = _mm_set1_epi16(short(0x8000));
  bool started = false;
  while (chunkStart < taps || !started) {
    int count = 0;
    for (; chunkStart < taps && count < kMostRows; ++chunkStart) {
      if (weights[chunkStart] == 0) continue;
      rows[count] = top + chunkStart * stride;
      factors[count++] = weights[chunkStart];
    }
    const bool last = chunkStart >= taps;
    const __m128i flip = last ? offset : zero;
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
      __m128i low = started ? Load(out + i) : zero, high = started ? Load(out + i + 8) : zero;
      for (int r = 0; r < count; ++r) {
        const __m128i x = Load(rows[r] + i), factor = _mm_set1_epi16(short(factors[r]));
        low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), factor));
        high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), factor));
      }
      Store(out + i, _mm_xor_si128(low, flip));
      Store(out + i + 8, _mm_xor_si128(high, flip));
    }
    for (; i < bytes; ++i) {
      unsigned sum = started ? out[i] : 0;
      for (int r = 0; r < count; ++r) sum += factors[r] * rows[r][i];
      out[i] = uint16_t(last ? sum ^ 0x8000 : sum);
    }
    started = true;
  }
}

VCAM_SSE2_ENTRY void SplitSse2(SplitKind kind, const uint16_t* sums, int count, uint16_t* first, uint16_t* second,
                               uint16_t* third) noexcept {
  int i = 0;
  if (kind == SplitKind::kPairs) {
    for (; i + 16 <= count; i += 16) {
      const __m128i a = Load(sums + i), b = Load(sums + i + 8);
      Store(first + i / 2, EvenLanes(a, b));
      Store(second + i / 2, OddLanes(a, b));
    }
    for (; i + 1 < count; i += 2) {
      first[i / 2] = sums[i];
      second[i / 2] = sums[i + 1];
    }
    return;
  }
  const int lumaAt = kind == SplitKind::kLumaFirst ? 0 : 1;
  for (; i + 32 <= count; i += 32) {
    const __m128i a = Load(sums + i), b = Load(sums + i + 8), c = Load(sums + i + 16), d = Load(sums + i + 24);
    const __m128i lumaLow = lumaAt == 0 ? EvenLanes(a, b) : OddLanes(a, b);
    const __m128i lumaHigh = lumaAt == 0 ? EvenLanes(c, d) : OddLanes(c, d);
    const __m128i chromaLow = lumaAt == 0 ? OddLanes(a, b) : EvenLanes(a, b);
    const __m128i chromaHigh = lumaAt == 0 ? OddLanes(c, d) : EvenLanes(c, d);
    Store(first + i / 2, lumaLow);
    Store(first + i / 2 + 8, lumaHigh);
    Store(second + i / 4, EvenLanes(chromaLow, chromaHigh));
    Store(third + i / 4, OddLanes(chromaLow, chromaHigh));
  }
  for (; i + 3 < count; i += 4) {
    first[i / 2] = sums[i + lumaAt];
    first[i / 2 + 1] = sums[i + lumaAt + 2];
    second[i / 4] = sums[i + 1 - lumaAt];
    third[i / 4] = sums[i + 3 - lumaAt];
  }
}

VCAM_SSE2_ENTRY void AcrossSse2(const uint16_t* sums, const AxisTaps& axis, uint8_t* out, int outStride) noexcept {
  // The offset taken back out of a sum of products, and half the final
  // step added for rounding.
  const __m128i restore = _mm_set1_epi32(32768 * kAreaColumnUnit + (1 << (kAreaShift - 1)));
  // The table in locals: a store of a byte may alias anything, and would
  // else have them loaded again after each.
  const int32_t* const first = axis.first;
  const uint16_t* const weights = axis.weights;
  const int stride = axis.stride, count = axis.count;
  int k = 0;
  if (axis.taps <= 4) {
    // Two outputs a multiply-add: four sums and four weights each.
    auto pair = [&](int a, int b) {
      const __m128i values = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + first[a])),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + first[b])));
      const __m128i w = _mm_unpacklo_epi64(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + size_t(a) * stride)),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + size_t(b) * stride)));
      return _mm_madd_epi16(values, w);
    };
    for (; k + 8 <= count; k += 8) {
      // Each multiply-add's lanes: halves of two outputs; added into one
      // lane per output, in order.
      const __m128i p0 = pair(k, k + 1), p1 = pair(k + 2, k + 3), p2 = pair(k + 4, k + 5), p3 = pair(k + 6, k + 7);
      const __m128i low = Halves(p0, p1), high = Halves(p2, p3);
      const __m128i totalLow = _mm_srli_epi32(_mm_add_epi32(low, restore), kAreaShift);
      const __m128i totalHigh = _mm_srli_epi32(_mm_add_epi32(high, restore), kAreaShift);
      const __m128i words = _mm_packs_epi32(totalLow, totalHigh);
      const __m128i bytes = _mm_packus_epi16(words, words);
      const unsigned lower = unsigned(_mm_cvtsi128_si32(bytes)), upper = unsigned(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
      for (int i = 0; i < 4; ++i) out[ptrdiff_t(k + i) * outStride] = uint8_t(lower >> (8 * i));
      for (int i = 0; i < 4; ++i) out[ptrdiff_t(k + 4 + i) * outStride] = uint8_t(upper >> (8 * i));
    }
  }
  for (; k < count; k += 4) {
    const int k1 = k + 1 < count ? k + 1 : k, k2 = k + 2 < count ? k + 2 : k;
    const int k3 = k + 3 < count ? k + 3 : k;
    __m128i total = AddAcross(Products(sums, first, weights, stride, k), Products(sums, first, weights, stride, k1),
                              Products(sums, first, weights, stride, k2), Products(sums, first, weights, stride, k3));
    total = _mm_srli_epi32(_mm_add_epi32(total, restore), kAreaShift);
    const __m128i words = _mm_packs_epi32(total, total);
    const unsigned four = unsigned(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    const int left = count - k < 4 ? count - k : 4;
    for (int i = 0; i < left; ++i) out[ptrdiff_t(k + i) * outStride] = uint8_t(four >> (8 * i));
  }
}
