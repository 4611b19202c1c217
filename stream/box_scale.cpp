#include "stream/box_scale.h"

#include <libyuv/cpu_id.h>

#include <algorithm>
#include <cstdint>

#include "stream/box_kernel.h"
#include "stream/box_scale_ssse3.h"

namespace {

// Every kernel there is: each ratio N:M with N = M + 1, in each byte order.
constexpr BoxKernel kYuy2Half = MakeBoxKernel(PixelLayout::Yuy2, 2, 1);
constexpr BoxKernel kYuy2TwoThirds = MakeBoxKernel(PixelLayout::Yuy2, 3, 2);
constexpr BoxKernel kYuy2ThreeQuarters = MakeBoxKernel(PixelLayout::Yuy2, 4, 3);
constexpr BoxKernel kUyvyHalf = MakeBoxKernel(PixelLayout::Uyvy, 2, 1);
constexpr BoxKernel kUyvyTwoThirds = MakeBoxKernel(PixelLayout::Uyvy, 3, 2);
constexpr BoxKernel kUyvyThreeQuarters = MakeBoxKernel(PixelLayout::Uyvy, 4, 3);

static_assert(IsSoundBoxKernel(kYuy2Half) && IsSoundBoxKernel(kYuy2TwoThirds) &&
                  IsSoundBoxKernel(kYuy2ThreeQuarters) && IsSoundBoxKernel(kUyvyHalf) &&
                  IsSoundBoxKernel(kUyvyTwoThirds) && IsSoundBoxKernel(kUyvyThreeQuarters),
              "a box kernel's taps, plan or rounding do not hold");

uint8_t MeanOf(const BoxKernel& k, const BoxTap* taps, const uint8_t* a, int wa, const uint8_t* b, int wb, int i0,
               int i1) {
  const int sum = wa * (a[i0] * taps[0].weight + a[i1] * taps[1].weight) +
                  wb * (b[i0] * taps[0].weight + b[i1] * taps[1].weight);
  return uint8_t((uint32_t(sum + k.divisor / 2) * k.multiplier) >> 16);
}

// The rest of one output row from byte `from`, a byte at a time. A group
// that reaches past the source row (the last of an odd number of source
// pairs at 2:1 or 4:3) takes the source's last pair in place of the
// missing one.
void EdgeRow(const BoxKernel& k, const uint8_t* a, int wa, const uint8_t* b, int wb, int sourceRowBytes,
             uint8_t* out, int rowBytes, int from) {
  for (int byte = from; byte < rowBytes; ++byte) {
    const int group = byte / k.groupBytes;
    const BoxTap* taps = k.columns[byte % k.groupBytes];
    int index[2] = {group * k.sourceGroupBytes + taps[0].index, group * k.sourceGroupBytes + taps[1].index};
    for (int& i : index) {
      if (i >= sourceRowBytes) i -= 4;
    }
    out[byte] = MeanOf(k, taps, a, wa, b, wb, index[0], index[1]);
  }
}

// One output row from byte `from`, whole groups with the kernel's taps as
// constants (the compiler unrolls each group into fixed offsets), the
// edge byte by byte.
template <const BoxKernel& K>
void PortableRow(const uint8_t* a, int wa, const uint8_t* b, int wb, int sourceRowBytes, uint8_t* out,
                 int rowBytes, int from) {
  int group = (from + K.groupBytes - 1) / K.groupBytes;
  EdgeRow(K, a, wa, b, wb, sourceRowBytes, out, std::min(rowBytes, group * K.groupBytes), from);
  for (; (group + 1) * K.groupBytes <= rowBytes && (group + 1) * K.sourceGroupBytes <= sourceRowBytes; ++group) {
    const uint8_t* groupA = a + group * K.sourceGroupBytes;
    const uint8_t* groupB = b + group * K.sourceGroupBytes;
    uint8_t* groupOut = out + group * K.groupBytes;
    for (int byte = 0; byte < K.groupBytes; ++byte) {
      const BoxTap* taps = K.columns[byte];
      groupOut[byte] = MeanOf(K, taps, groupA, wa, groupB, wb, taps[0].index, taps[1].index);
    }
  }
  EdgeRow(K, a, wa, b, wb, sourceRowBytes, out, rowBytes, std::max(from, group * K.groupBytes));
}

using Row = void (*)(const uint8_t* a, int wa, const uint8_t* b, int wb, int sourceRowBytes, uint8_t* out,
                     int rowBytes, int from);

// From (layout, ratio) to the kernel and its portable rows.
struct Entry {
  const BoxKernel& kernel;
  Row portable;
};
const Entry kEntries[] = {
    {kYuy2Half, PortableRow<kYuy2Half>},           {kYuy2TwoThirds, PortableRow<kYuy2TwoThirds>},
    {kYuy2ThreeQuarters, PortableRow<kYuy2ThreeQuarters>}, {kUyvyHalf, PortableRow<kUyvyHalf>},
    {kUyvyTwoThirds, PortableRow<kUyvyTwoThirds>}, {kUyvyThreeQuarters, PortableRow<kUyvyThreeQuarters>},
};

Row PortableRowOf(const BoxKernel& kernel) {
  for (const Entry& entry : kEntries) {
    if (&entry.kernel == &kernel) return entry.portable;
  }
  return nullptr;
}

}  // namespace

const BoxKernel* FindBoxKernel(PixelLayout layout, int sourceWidth, int sourceHeight, int width, int height) {
  for (const Entry& entry : kEntries) {
    const BoxKernel& kernel = entry.kernel;
    if (kernel.layout != layout) continue;
    const int n = kernel.sourceStep, m = kernel.step;
    if (int64_t(width) * n == int64_t(sourceWidth) * m && int64_t(height) * n == int64_t(sourceHeight) * m) {
      return &kernel;
    }
  }
  return nullptr;
}

bool BoxScaleUsesSsse3() { return libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) != 0; }

void BoxScaleRows(const BoxKernel& kernel, const ImagePlanes& source, int firstRow, const ImagePlanes& band,
                  BoxRowPath path) noexcept {
  const bool ssse3 = path == BoxRowPath::kFastest && BoxScaleUsesSsse3();
  const int sourceRowBytes = (source.width + 1) / 2 * 4;
  const int rowBytes = (band.width + 1) / 2 * 4;
  const int n = kernel.sourceStep, m = kernel.step;
  const Row portable = PortableRowOf(kernel);
  // A group of rows at a time: N source rows into M output rows, of which
  // a band that starts or ends inside the group takes only its own.
  for (int row = 0; row < band.height;) {
    const int scaledRow = firstRow + row;
    const int group = scaledRow / m, first = scaledRow % m;
    const uint8_t* sourceRows[BoxKernel::kLargestStep + 1];
    for (int i = 0; i < n; ++i) sourceRows[i] = source.data[0] + ptrdiff_t(group * n + i) * source.stride[0];
    uint8_t* outRows[BoxKernel::kLargestStep] = {};
    const int rows = first + band.height - row < m ? band.height - row : m - first;
    for (int i = 0; i < rows; ++i) outRows[first + i] = band.data[0] + ptrdiff_t(row + i) * band.stride[0];
    const int done = ssse3 ? BoxGroupSsse3(kernel, sourceRows, outRows, sourceRowBytes, rowBytes) : 0;
    for (int i = first; i < first + rows; ++i) {
      const BoxTap* taps = kernel.rows[i];
      portable(sourceRows[taps[0].index], taps[0].weight, sourceRows[taps[1].index], taps[1].weight,
               sourceRowBytes, outRows[i], rowBytes, done);
    }
    row += rows;
  }
}
