#include "stream/area_scale_ssse3.h"

#include <libyuv/cpu_id.h>
#include <tmmintrin.h>

#include "stream/area_scale.h"
#include "stream/area_scale_sse2.h"
#include "stream/area_totals.h"
#include "stream/simd_target.h"

#define VCAM_SSSE3 VCAM_TARGET("ssse3")
#define VCAM_SSSE3_ENTRY VCAM_TARGET_ENTRY("ssse3")

namespace {

VCAM_SSSE3 inline __m128i Load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }

// One gather's outputs' products: the eight sums from its first output's
// shuffled into each output's run, times the weights, a run's pairs of
// products summed into each 32-bit lane. `k` a multiple of PerGather, the
// shuffles are 16 / PerGather bytes an output.
template <int PerGather>
VCAM_SSSE3 inline __m128i Gather(const uint16_t* sums, const int32_t* first, const uint16_t* weights,
                                 const uint8_t* shuffles, size_t k) {
  const __m128i values = _mm_shuffle_epi8(Load(sums + first[k]), Load(shuffles + k * (16 / PerGather)));
  return _mm_madd_epi16(values, Load(weights + k * (8 / PerGather)));
}

// Two gathers of two outputs of four weights each: each output's two lanes
// added into one, in order.
VCAM_SSSE3 inline __m128i AddPairs(__m128i ab, __m128i cd) {
  const __m128 x = _mm_castsi128_ps(ab), y = _mm_castsi128_ps(cd);
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1))));
}

VCAM_SSSE3 inline void StoreEight(__m128i low, __m128i high, uint8_t* out) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), AreaTotalsToBytes(low, high));
}

}  // namespace

bool AreaScaleUsesSsse3() { return libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) != 0; }

bool GatherShuffles(const AxisTaps& axis, uint8_t* shuffles) {
  const int perGather = GatheredOutputs(axis);
  if (perGather == 0) return false;
  const int taps = 8 / perGather;
  for (int k = 0; k + perGather <= axis.count; k += perGather) {
    uint8_t* shuffle = shuffles + size_t(k / perGather) * 16;
    for (int j = 0; j < perGather; ++j) {
      const int lane = axis.first[k + j] - axis.first[k];
      if (lane < 0 || lane + taps > 8) return false;
      for (int t = 0; t < taps; ++t) {
        shuffle[2 * (j * taps + t)] = uint8_t(2 * (lane + t));
        shuffle[2 * (j * taps + t) + 1] = uint8_t(2 * (lane + t) + 1);
      }
    }
  }
  return true;
}

VCAM_SSSE3_ENTRY void AcrossSsse3(const uint16_t* sums, const AxisTaps& axis, const uint8_t* shuffles,
                                  uint8_t* out) noexcept {
  // The table in locals: a store of a byte may alias anything.
  const int32_t* const first = axis.first;
  const uint16_t* const weights = axis.weights;
  const size_t count = size_t(axis.count);
  size_t k = 0;
  if (axis.stride == 2) {
    for (; k + 8 <= count; k += 8) {
      StoreEight(Gather<4>(sums, first, weights, shuffles, k), Gather<4>(sums, first, weights, shuffles, k + 4),
                 out + k);
    }
  } else {
    for (; k + 8 <= count; k += 8) {
      const __m128i low = AddPairs(Gather<2>(sums, first, weights, shuffles, k),
                                   Gather<2>(sums, first, weights, shuffles, k + 2));
      const __m128i high = AddPairs(Gather<2>(sums, first, weights, shuffles, k + 4),
                                    Gather<2>(sums, first, weights, shuffles, k + 6));
      StoreEight(low, high, out + k);
    }
  }
  // The last few as the SSE2 rows do them.
  if (k < count) AcrossSse2From(sums, axis, int(k), out);
}
