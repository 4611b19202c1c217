/*
 * Scales a YUV picture in two passes for each output row: weighted sums down the source rows, kept
 * in 16 bits, then weighted sums along that row, shifted back to bytes. AreaPlanBytes gives the
 * scratch size, MakeAreaPlan carves the weight tables and row buffers out of that scratch, and
 * AreaScaleRows then renders a band of rows from the plan. The vector paths split a row by kind of
 * sample, scale each kind and merge them again, while the portable path leaves them interleaved
 * and steps over the others. The row buffers behind a plan are overwritten from row to row, so one
 * plan serves one AreaScaleRows call at a time.
 */
#include "stream/area_scale.h"

#include <algorithm>

#include "stream/area_scale_avx2.h"
#include "stream/area_scale_avx512.h"
#include "stream/area_scale_sse2.h"
#include "stream/area_scale_ssse3.h"

namespace {

// One kind of sample within a plane's rows: where its first sits and how
// many bytes apart they are.
struct Channel {
  int plane, offset, stride;
  bool chroma;
};

struct LayoutChannels {
  int planes;
  bool chromaRowsShared;  // 4:2:0: the chroma planes have a row per two
  int count;
  Channel channels[3];
};

// Offsets and strides are in bytes within a row. A YUY2 pair lies as Y U Y V, so lumas start at 0
// and come every 2 bytes, U sits at 1 and V at 3, every 4 bytes. A layout without a case of its
// own is treated as IYUV, so callers check IsAreaScaleLayout first.
LayoutChannels ChannelsOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Yuy2: return {1, false, 3, {{0, 0, 2, false}, {0, 1, 4, true}, {0, 3, 4, true}}};
    case PixelLayout::Uyvy: return {1, false, 3, {{0, 1, 2, false}, {0, 0, 4, true}, {0, 2, 4, true}}};
    case PixelLayout::Nv12: return {2, true, 3, {{0, 0, 1, false}, {1, 0, 2, true}, {1, 1, 2, true}}};
    default: return {3, true, 3, {{0, 0, 1, false}, {1, 0, 1, true}, {2, 0, 1, true}}};  // IYUV
  }
}

bool IsPacked(PixelLayout layout) { return layout == PixelLayout::Yuy2 || layout == PixelLayout::Uyvy; }

// Bytes of one row of `plane` for `width` pixels.
int PlaneRowBytes(PixelLayout layout, int plane, int width) {
  // An odd width still has a chroma sample for its last pixel, so pairs round up: 5 pixels make 3
  // pairs, which is 12 bytes packed, 6 in NV12's chroma plane and 3 in an IYUV one.
  const int pairs = (width + 1) / 2;
  switch (layout) {
    case PixelLayout::Yuy2:
    case PixelLayout::Uyvy: return pairs * 4;
    case PixelLayout::Nv12: return plane == 0 ? width : pairs * 2;
    default: return plane == 0 ? width : pairs;
  }
}

// Output lumas a row holds: a packed row's whole pairs.
int LumaOutputs(PixelLayout layout, int width) { return IsPacked(layout) ? (width + 1) / 2 * 2 : width; }

// Four parallel arrays, one entry an axis; span is how many pixels one sample covers along it.
// MakeAreaPlan's list of tables relies on the order that AxesOf fills in.
struct Axes {
  int sourcePixels[4], pixels[4], span[4], outputs[4];
};
// Luma columns, chroma columns, luma rows, chroma rows.
Axes AxesOf(PixelLayout layout, int sourceWidth, int sourceHeight, int width, int height) {
  const int rowSpan = ChannelsOf(layout).chromaRowsShared ? 2 : 1;
  return {{sourceWidth, sourceWidth, sourceHeight, sourceHeight},
          {width, width, height, height},
          {1, 2, 1, rowSpan},
          {LumaOutputs(layout, width), SamplesAlong(width, 2), height, SamplesAlong(height, rowSpan)}};
}

// The weights' units: down the rows 256, so that a sum of bytes fits 16
// bits; across 16384, so that a weight fits a signed 16 bits for SSE2's
// multiply-add and a sum of the row's sums fits 31.
constexpr int kRowUnit = kAreaRowUnit, kColumnUnit = kAreaColumnUnit, kShift = kAreaShift;

size_t Aligned(size_t bytes) { return (bytes + 15) / 16 * 16; }

// The row of sums down, one a source byte; and one kind of sample's row of
// them apart, with room for the SSE2 rows' loads of eight past its end and
// the AVX-512 rows' of 32.
size_t DownBytes(PixelLayout layout, int sourceWidth) {
  // Sized from plane 0, yet it holds the other planes' rows too. NV12's chroma row can be one byte
  // longer than its luma row (width 5: 6 bytes against 5), which the 16 extra entries cover.
  return size_t(PlaneRowBytes(layout, 0, sourceWidth) + 16) * sizeof(uint16_t);
}
size_t ChannelRowBytes(int sourceWidth) { return size_t(sourceWidth + 16 + kAvx512SumsPast) * sizeof(uint16_t); }

// Portable rows: one output row's sums down the source rows, then across.
void DownPortable(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int bytes,
                  uint16_t* out) {
  // The weights of a row's taps sum to 256, so the largest sum is 255 x 256 = 65280 and the 16-bit
  // additions below do not wrap.
  std::fill_n(out, bytes, uint16_t(0));
  for (int t = 0; t < taps; ++t) {
    // A tap of weight 0 adds nothing, and its source row is not read at all.
    if (weights[t] == 0) continue;
    const uint8_t* row = top + t * stride;
    const unsigned w = weights[t];
    for (int i = 0; i < bytes; ++i) out[i] = uint16_t(out[i] + w * row[i]);
  }
}

// The table is read into locals first: a store of a byte may alias
// anything, and would else have it loaded again after each.
template <int Taps>
void AcrossFixed(const uint16_t* down, int stride, const AxisTaps& axis, uint8_t* out, int outStride) {
  const int32_t* const first = axis.first;
  const uint16_t* const weights = axis.weights;
  const int weightStride = axis.stride, count = axis.count;
  for (int k = 0; k < count; ++k) {
    const uint16_t* w = weights + size_t(k) * weightStride;
    const uint16_t* s = down + ptrdiff_t(first[k]) * stride;
    // Starts at half of the final divisor, so that the shift rounds to nearest. White stays white:
    // 65280 x 16384 is 255 x 2^22, and with the half added the shift by 22 still gives 255, so no
    // clamp is needed.
    uint32_t sum = 1u << (kShift - 1);
    for (int t = 0; t < Taps; ++t) sum += uint32_t(w[t]) * s[t * stride];
    out[ptrdiff_t(k) * outStride] = uint8_t(sum >> kShift);
  }
}

// The same sums as AcrossFixed with the tap count read at run time, for the long runs of strong
// shrinking.
void AcrossAny(const uint16_t* down, int stride, const AxisTaps& axis, uint8_t* out, int outStride) {
  for (int k = 0; k < axis.count; ++k) {
    const uint16_t* w = axis.weights + size_t(k) * axis.stride;
    const uint16_t* s = down + ptrdiff_t(axis.first[k]) * stride;
    uint32_t sum = 1u << (kShift - 1);
    for (int t = 0; t < axis.taps; ++t) sum += uint32_t(w[t]) * s[t * stride];
    out[ptrdiff_t(k) * outStride] = uint8_t(sum >> kShift);
  }
}

// A tap count known at compile time lets the compiler unroll the inner loop; the results are the
// same whichever case is taken.
void AcrossPortable(const uint16_t* down, int stride, const AxisTaps& axis, uint8_t* out, int outStride) {
  switch (axis.taps) {
    case 1: return AcrossFixed<1>(down, stride, axis, out, outStride);
    case 2: return AcrossFixed<2>(down, stride, axis, out, outStride);
    case 3: return AcrossFixed<3>(down, stride, axis, out, outStride);
    case 4: return AcrossFixed<4>(down, stride, axis, out, outStride);
    case 5: return AcrossFixed<5>(down, stride, axis, out, outStride);
    case 6: return AcrossFixed<6>(down, stride, axis, out, outStride);
    case 7: return AcrossFixed<7>(down, stride, axis, out, outStride);
    case 8: return AcrossFixed<8>(down, stride, axis, out, outStride);
    default: return AcrossAny(down, stride, axis, out, outStride);
  }
}

}  // namespace

bool IsAreaScaleLayout(PixelLayout layout) {
  return IsPacked(layout) || layout == PixelLayout::Nv12 || layout == PixelLayout::Iyuv;
}

// Must add up the same parts as MakeAreaPlan hands out, each rounded up to 16 bytes by itself. A
// buffer added or resized there has to change here too, or the plan runs past the caller's
// scratch.
size_t AreaPlanBytes(PixelLayout layout, int sourceWidth, int sourceHeight, int width, int height) {
  const Axes axes = AxesOf(layout, sourceWidth, sourceHeight, width, height);
  size_t bytes = 0;
  for (int a = 0; a < 4; ++a) {
    bytes += Aligned(AxisTapsBytes(axes.sourcePixels[a], axes.pixels[a], axes.span[a], axes.outputs[a]));
  }
  return bytes + Aligned(DownBytes(layout, sourceWidth)) + 3 * Aligned(ChannelRowBytes(sourceWidth)) +
         3 * Aligned(size_t(width) + 16) + Aligned(GatherShufflesBytes(axes.outputs[0])) +
         Aligned(GatherShufflesBytes(axes.outputs[1])) + Aligned(PermuteIndicesBytes(axes.outputs[0])) +
         Aligned(PermuteIndicesBytes(axes.outputs[1]));
}

// The plan owns no memory: its pointers lead into scratch, which must stay in place and outlive
// it.
AreaPlan MakeAreaPlan(PixelLayout layout, int sourceWidth, int sourceHeight, int width, int height,
                      uint8_t* scratch) {
  const Axes axes = AxesOf(layout, sourceWidth, sourceHeight, width, height);
  AreaPlan plan;
  plan.layout = layout;
  plan.sourceWidth = sourceWidth;
  plan.sourceHeight = sourceHeight;
  plan.width = width;
  plan.height = height;
  uint8_t* const start = scratch;
  // In the order of Axes. The first two are column tables, whose weights sum to 16384; the last
  // two are row tables, whose weights sum to 256.
  AxisTaps* tables[4] = {&plan.lumaColumns, &plan.chromaColumns, &plan.lumaRows, &plan.chromaRows};
  for (int a = 0; a < 4; ++a) {
    *tables[a] = AxisTapsOf(axes.sourcePixels[a], axes.pixels[a], axes.span[a], axes.outputs[a],
                            a < 2 ? kColumnUnit : kRowUnit, scratch);
    scratch += Aligned(tables[a]->bytes);
  }
  plan.down = reinterpret_cast<uint16_t*>(scratch);
  scratch += Aligned(DownBytes(layout, sourceWidth));
  for (uint16_t*& row : plan.channelRows) {
    row = reinterpret_cast<uint16_t*>(scratch);
    // The vector rows store each sum offset by 0x8000, so that it fits the signed multiply-add: 0
    // is kept as 0x8000 and 65280 as 0x7F00. Filling with 0x8000 makes entries past a row's end
    // read as sums of zero.
    std::fill_n(row, ChannelRowBytes(sourceWidth) / sizeof(uint16_t), uint16_t(0x8000));
    scratch += Aligned(ChannelRowBytes(sourceWidth));
  }
  for (uint8_t*& row : plan.channelBytes) {
    row = scratch;
    // The spare bytes also take the extra luma of an odd packed width, which is scaled in whole
    // pairs.
    scratch += Aligned(size_t(width) + 16);
  }
  // A null pointer records that the runs do not fit the shuffles, and AreaScaleRows then takes
  // another row path. The space is stepped over either way, so the places of the later tables do
  // not depend on the outcome.
  plan.lumaShuffles = GatherShuffles(plan.lumaColumns, scratch) ? scratch : nullptr;
  scratch += Aligned(GatherShufflesBytes(axes.outputs[0]));
  plan.chromaShuffles = GatherShuffles(plan.chromaColumns, scratch) ? scratch : nullptr;
  scratch += Aligned(GatherShufflesBytes(axes.outputs[1]));
  uint16_t* indices = reinterpret_cast<uint16_t*>(scratch);
  plan.lumaIndices = PermuteIndices(plan.lumaColumns, indices) ? indices : nullptr;
  scratch += Aligned(PermuteIndicesBytes(axes.outputs[0]));
  indices = reinterpret_cast<uint16_t*>(scratch);
  plan.chromaIndices = PermuteIndices(plan.chromaColumns, indices) ? indices : nullptr;
  scratch += Aligned(PermuteIndicesBytes(axes.outputs[1]));
  // AreaConvertByPlan places its band buffer after this many bytes, so the count must cover
  // everything handed out above.
  plan.bytes = size_t(scratch - start);
  return plan;
}

void AreaScaleRows(const AreaPlan& plan, const ImagePlanes& source, int firstRow, const ImagePlanes& band,
                   AreaRowPath path) noexcept {
  const LayoutChannels layout = ChannelsOf(plan.layout);
  const bool sse2 = path != AreaRowPath::kPortable;
  // The wider instruction sets need both a path that allows them and a CPU that has them. The
  // flags are independent: with AVX-512 on, AVX2 still does the sums down and the tables AVX-512
  // cannot take.
  const bool avx512 = path == AreaRowPath::kFastest && AreaScaleUsesAvx512();
  const bool avx2 = (path == AreaRowPath::kFastest || path == AreaRowPath::kAvx2) && AreaScaleUsesAvx2();
  const bool ssse3 = path != AreaRowPath::kSse2 && path != AreaRowPath::kPortable && AreaScaleUsesSsse3();
  const auto down = avx2 ? DownAvx2 : DownSse2;
  // Scales one kind of sample across by the widest path that is enabled and has a gathering table
  // for these columns; the SSE2 rows need no such table and are the last resort.
  auto across = [&](const uint16_t* sums, bool chroma, uint8_t* to) {
    const uint8_t* shuffles = chroma ? plan.chromaShuffles : plan.lumaShuffles;
    const AxisTaps& columns = chroma ? plan.chromaColumns : plan.lumaColumns;
    const uint16_t* indices = chroma ? plan.chromaIndices : plan.lumaIndices;
    if (avx512 && indices) {
      AcrossAvx512(sums, columns, indices, to);
    } else if (avx2 && shuffles) {
      AcrossAvx2(sums, columns, shuffles, to);
    } else if (ssse3 && shuffles) {
      AcrossSsse3(sums, columns, shuffles, to);
    } else {
      AcrossSse2(sums, columns, to);
    }
  };
  // The Us and the Vs of a row, by the same table.
  auto acrossChromas = [&](const uint16_t* us, const uint16_t* vs, uint8_t* toU, uint8_t* toV) {
    // The joint pass is taken only when AVX-512 would not do the chromas, as across prefers
    // AVX-512 for each of them.
    if (avx2 && plan.chromaShuffles && !(avx512 && plan.chromaIndices)) {
      AcrossBothAvx2(us, vs, plan.chromaColumns, plan.chromaShuffles, toU, toV);
    } else {
      across(us, true, toU);
      across(vs, true, toV);
    }
  };
  for (int plane = 0; plane < layout.planes; ++plane) {
    const bool chromaRows = plane > 0 && layout.chromaRowsShared;
    const AxisTaps& rows = chromaRows ? plan.chromaRows : plan.lumaRows;
    // Halving is why a 4:2:0 band must start on an even row: from row 16 the chromas start at row
    // 8, but from 17 they would start at 8 again and land one row off in the band.
    const int first = chromaRows ? firstRow / 2 : firstRow;
    const int end = chromaRows ? SamplesAlong(firstRow + band.height, 2) : firstRow + band.height;
    const int sourceBytes = PlaneRowBytes(plan.layout, plane, plan.sourceWidth);
    // The SSE2 rows take each kind of sample apart into a row of its own.
    const SplitKind split = plan.layout == PixelLayout::Yuy2   ? SplitKind::kLumaFirst
                            : plan.layout == PixelLayout::Uyvy ? SplitKind::kChromaFirst
                            : plan.layout == PixelLayout::Nv12 && plane == 1 ? SplitKind::kPairs
                                                                             : SplitKind::kNone;
    for (int row = first; row < end; ++row) {
      // The tables index rows of the whole picture, so source is the full frame for every band,
      // while out counts from the band's own first row.
      const uint8_t* top = source.data[plane] + ptrdiff_t(rows.first[row]) * source.stride[plane];
      const uint16_t* weights = rows.weights + size_t(row) * rows.stride;
      uint8_t* out = band.data[plane] + ptrdiff_t(row - first) * band.stride[plane];
      if (sse2) {
        uint16_t* const* apart = plan.channelRows;
        uint8_t* const* bytes = plan.channelBytes;
        // Leaves the sums by kind: a plane of one kind goes to apart[0] alone, NV12 chromas to
        // apart[0] and apart[1] as U and V, and packed rows to all three as luma, U and V.
        down(split, top, source.stride[plane], weights, rows.taps, sourceBytes, apart[0], apart[1], apart[2]);
        if (split == SplitKind::kNone) {
          across(apart[0], plane > 0, out);
        } else if (split == SplitKind::kPairs) {
          const int count = plan.chromaColumns.count;
          const int done =
              avx512 ? AcrossPairsAvx512(apart[0], apart[1], plan.chromaColumns, plan.chromaIndices, out) : 0;
          // done counts the pairs already merged into out; 0 means the row is still to be done by
          // the steps further down.
          if (done > 0) {
            // The last few pairs as the SSE2 rows do them.
            if (done == count) continue;
            // Outputs keep their own index in the buffer, hence the + done when merging. With 100
            // pairs and 96 done, samples 96 to 99 are scaled and written from out + 192.
            AcrossSse2From(apart[0], plan.chromaColumns, done, bytes[0]);
            AcrossSse2From(apart[1], plan.chromaColumns, done, bytes[1]);
            MergeSse2(split, bytes[0] + done, bytes[1] + done, nullptr, count - done, out + 2 * done);
            continue;
          }
          acrossChromas(apart[0], apart[1], bytes[0], bytes[1]);
          MergeSse2(split, bytes[0], bytes[1], nullptr, count, out);
        } else {
          const int count = plan.chromaColumns.count;
          const int done = avx512 ? AcrossPackedAvx512(apart[0], apart[1], apart[2], plan.lumaColumns,
                                                       plan.lumaIndices, plan.chromaColumns, plan.chromaIndices,
                                                       split == SplitKind::kLumaFirst, out)
                                  : 0;
          if (done > 0) {
            // The last few pairs as the SSE2 rows do them.
            if (done == count) continue;
            // done is in pixel pairs, so it stands for 2 lumas, 1 U, 1 V and 4 bytes of output
            // each: after 32 pairs the lumas go on at 64 and the bytes at 128.
            AcrossSse2From(apart[0], plan.lumaColumns, 2 * done, bytes[0]);
            AcrossSse2From(apart[1], plan.chromaColumns, done, bytes[1]);
            AcrossSse2From(apart[2], plan.chromaColumns, done, bytes[2]);
            MergeSse2(split, bytes[0] + 2 * done, bytes[1] + done, bytes[2] + done, count - done, out + 4 * done);
            continue;
          }
          across(apart[0], false, bytes[0]);
          acrossChromas(apart[1], apart[2], bytes[1], bytes[2]);
          MergeSse2(split, bytes[0], bytes[1], bytes[2], plan.chromaColumns.count, out);
        }
        continue;
      }
      // Here the sums stay in the source's byte order, one a byte, with no 0x8000 offset.
      DownPortable(top, source.stride[plane], weights, rows.taps, sourceBytes, plan.down);
      for (int c = 0; c < layout.count; ++c) {
        const Channel& channel = layout.channels[c];
        if (channel.plane != plane) continue;
        const AxisTaps& columns = channel.chroma ? plan.chromaColumns : plan.lumaColumns;
        // The picture keeps its layout, so one offset and stride serve both the sums and the
        // output: YUY2's V is read from down + 3 and written from out + 3, every fourth place.
        AcrossPortable(plan.down + channel.offset, channel.stride, columns, out + channel.offset, channel.stride);
      }
    }
  }
}
