#include "stream/area_conversion.h"

#include <algorithm>
#include <cstdlib>

#include "stream/pixel_transcode.h"

namespace {

// Scaled rows per band: even, for 4:2:0 layouts, and few enough that a
// band of the widest frame stays in the cache.
constexpr int kBandRows = 16;

// A band in the source's layout; packed rows in whole pixel pairs, as the
// scaler writes them and libyuv reads them, even when the width is odd.
FrameGeometry BandGeometry(PixelLayout layout, int width) {
  const bool packed = layout == PixelLayout::Yuy2 || layout == PixelLayout::Uyvy;
  return {layout, packed ? width + width % 2 : width, kBandRows};
}

size_t Aligned(size_t bytes) { return (bytes + 15) / 16 * 16; }

}  // namespace

size_t AreaConvertScratchBytes(const FrameGeometry& from, PixelLayout to, int width, int height) {
  const size_t plan = Aligned(AreaPlanBytes(from.layout, from.width, std::abs(from.height), width, height));
  if (to == from.layout) return plan;
  return plan + Aligned(FrameLayoutBytes(BandGeometry(from.layout, width))) +
         TranscodeScratchBytes(from.layout, to, width);
}

AreaPlan MakeAreaConvertPlan(PixelLayout from, int sourceWidth, int sourceHeight, int width, int height,
                             uint8_t* scratch) {
  return MakeAreaPlan(from, sourceWidth, sourceHeight, width, height, scratch);
}

bool AreaConvertByPlan(const AreaPlan& plan, const ImagePlanes& source, PixelLayout to, const ImagePlanes& target,
                       uint8_t* scratch, AreaRowPath path) noexcept {
  const PixelLayout from = plan.layout;
  const int width = target.width;
  if (to == from) {
    AreaScaleRows(plan, source, 0, target, path);
    return true;
  }
  uint8_t* const bandBytes = scratch + Aligned(plan.bytes);
  const ImagePlanes whole = PlanesOf(BandGeometry(from, width), bandBytes);
  uint8_t* const transcodeScratch = bandBytes + Aligned(FrameLayoutBytes(BandGeometry(from, width)));
  for (int row = 0; row < target.height; row += kBandRows) {
    const int rows = std::min(kBandRows, target.height - row);
    const ImagePlanes band = CropPlanes(whole, from, 0, 0, width, rows);
    AreaScaleRows(plan, source, row, band, path);
    const ImagePlanes out = CropPlanes(target, to, 0, row, width, rows);
    if (!Transcode(from, band, to, out, transcodeScratch)) return false;
  }
  return true;
}

bool AreaConvert(PixelLayout from, const ImagePlanes& source, PixelLayout to, const ImagePlanes& target,
                 uint8_t* scratch, AreaRowPath path) noexcept {
  const AreaPlan plan = MakeAreaConvertPlan(from, source.width, source.height, target.width, target.height, scratch);
  return AreaConvertByPlan(plan, source, to, target, scratch, path);
}
