#include "stream/box_scale.h"

#include <libyuv/cpu_id.h>

#include <cstdint>

#include "stream/box_kernel.h"
#include "stream/box_scale_ssse3.h"

namespace {

// Every kernel there is: each ratio N:M with N = M + 1, in each byte order.
constexpr BoxKernel kKernels[] = {
    MakeBoxKernel(PixelLayout::Yuy2, 2, 1), MakeBoxKernel(PixelLayout::Yuy2, 3, 2),
    MakeBoxKernel(PixelLayout::Yuy2, 4, 3), MakeBoxKernel(PixelLayout::Uyvy, 2, 1),
    MakeBoxKernel(PixelLayout::Uyvy, 3, 2), MakeBoxKernel(PixelLayout::Uyvy, 4, 3),
};

constexpr bool AllSound() {
  for (const BoxKernel& kernel : kKernels) {
    if (!IsSoundBoxKernel(kernel)) return false;
  }
  return true;
}
static_assert(AllSound(), "a box kernel's taps, plan or rounding do not hold");

// The rest of one output row from byte `from`, a group at a time. A group
// that reaches past the source row (the last of an odd number of source
// pairs at 2:1) takes the source's last pair in place of the missing one.
void PortableRow(const BoxKernel& k, const uint8_t* a, int wa, const uint8_t* b, int wb, int sourceRowBytes,
                 uint8_t* out, int rowBytes, int from) {
  const int half = k.divisor / 2;
  for (int group = from / k.groupBytes; group * k.groupBytes < rowBytes; ++group) {
    const int base = group * k.sourceGroupBytes;
    const int first = group * k.groupBytes;
    const int last = first + k.groupBytes < rowBytes ? first + k.groupBytes : rowBytes;
    for (int byte = first < from ? from : first; byte < last; ++byte) {
      const BoxTap* taps = k.columns[byte - first];
      int index[2] = {base + taps[0].index, base + taps[1].index};
      for (int& i : index) {
        if (i >= sourceRowBytes) i -= 4;
      }
      const int sum = wa * (a[index[0]] * taps[0].weight + a[index[1]] * taps[1].weight) +
                      wb * (b[index[0]] * taps[0].weight + b[index[1]] * taps[1].weight);
      out[byte] = uint8_t((uint32_t(sum + half) * k.multiplier) >> 16);
    }
  }
}

}  // namespace

const BoxKernel* FindBoxKernel(PixelLayout layout, int sourceWidth, int sourceHeight, int width, int height) {
  for (const BoxKernel& kernel : kKernels) {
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
      PortableRow(kernel, sourceRows[taps[0].index], taps[0].weight, sourceRows[taps[1].index], taps[1].weight,
                  sourceRowBytes, outRows[i], rowBytes, done);
    }
    row += rows;
  }
}
