#include "stream/box_conversion.h"

#include <algorithm>

#include "stream/box_kernel.h"
#include "stream/pixel_transcode.h"

namespace {

// Scaled rows per band: about 16, few enough that a band of the widest
// frame stays in the cache; a multiple of twice the kernel's group of
// rows, so that 4:2:0 targets get even bands and no group of source rows
// is filtered across twice.
int BandRows(const BoxKernel& kernel) { return (16 + 2 * kernel.step - 1) / (2 * kernel.step) * 2 * kernel.step; }

// Rows of whole pixel pairs, as the kernel writes them and libyuv reads
// them, even when the scaled width is odd.
FrameGeometry BandGeometry(const BoxKernel& kernel, int width) {
  return {kernel.layout, width + width % 2, BandRows(kernel)};
}

}  // namespace

size_t BoxConvertScratchBytes(const BoxKernel& kernel, PixelLayout to, int width) {
  if (to == kernel.layout) return 0;
  return FrameLayoutBytes(BandGeometry(kernel, width)) + TranscodeScratchBytes(kernel.layout, to, width);
}

bool BoxConvert(const BoxKernel& kernel, const ImagePlanes& source, PixelLayout to, const ImagePlanes& target,
                uint8_t* scratch, BoxRowPath path) noexcept {
  if (to == kernel.layout) {
    BoxScaleRows(kernel, source, 0, target, path);
    return true;
  }
  const int width = target.width;
  const int bandRows = BandRows(kernel);
  const ImagePlanes whole = PlanesOf(BandGeometry(kernel, width), scratch);
  uint8_t* const transcodeScratch = scratch + FrameLayoutBytes(BandGeometry(kernel, width));
  for (int row = 0; row < target.height; row += bandRows) {
    const int rows = std::min(bandRows, target.height - row);
    const ImagePlanes band = CropPlanes(whole, kernel.layout, 0, 0, width, rows);
    BoxScaleRows(kernel, source, row, band, path);
    const ImagePlanes out = CropPlanes(target, to, 0, row, width, rows);
    if (!Transcode(kernel.layout, band, to, out, transcodeScratch)) return false;
  }
  return true;
}
