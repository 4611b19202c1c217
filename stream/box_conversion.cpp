#include "stream/box_conversion.h"

#include <algorithm>

#include "stream/box_kernel.h"
#include "stream/pixel_transcode.h"

namespace {

// Scaled rows per band: even, for 4:2:0 targets and for the kernels' groups
// of rows, and few enough that a band of the widest frame stays in the cache.
constexpr int kBandRows = 16;

// Rows of whole pixel pairs, as the kernel writes them and libyuv reads
// them, even when the scaled width is odd.
FrameGeometry BandGeometry(PixelLayout layout, int width) { return {layout, width + width % 2, kBandRows}; }

}  // namespace

size_t BoxConvertScratchBytes(const BoxKernel& kernel, PixelLayout to, int width) {
  if (to == kernel.layout) return 0;
  return FrameLayoutBytes(BandGeometry(kernel.layout, width)) + TranscodeScratchBytes(kernel.layout, to, width);
}

bool BoxConvert(const BoxKernel& kernel, const ImagePlanes& source, PixelLayout to, const ImagePlanes& target,
                uint8_t* scratch, BoxRowPath path) noexcept {
  if (to == kernel.layout) {
    BoxScaleRows(kernel, source, 0, target, path);
    return true;
  }
  const int width = target.width;
  const ImagePlanes whole = PlanesOf(BandGeometry(kernel.layout, width), scratch);
  uint8_t* const transcodeScratch = scratch + FrameLayoutBytes(BandGeometry(kernel.layout, width));
  for (int row = 0; row < target.height; row += kBandRows) {
    const int rows = std::min(kBandRows, target.height - row);
    const ImagePlanes band = CropPlanes(whole, kernel.layout, 0, 0, width, rows);
    BoxScaleRows(kernel, source, row, band, path);
    const ImagePlanes out = CropPlanes(target, to, 0, row, width, rows);
    if (!Transcode(kernel.layout, band, to, out, transcodeScratch)) return false;
  }
  return true;
}
