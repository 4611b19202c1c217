#include "stream/frame_conversion.h"

#include <algorithm>
#include <cstdlib>

#include "stream/area_conversion.h"
#include "stream/box_conversion.h"
#include "stream/libyuv_scale.h"
#include "stream/pixel_transcode.h"

namespace {

int EvenDown(int value) { return value & ~1; }

// Layouts libyuv scales in their own terms, every luma among its true
// neighbours. YUY2 and UYVY are not among them: scaled as 32-bit pixel
// pairs they took half the time of going through 32-bit RGB, but each luma
// was then filtered only among the lumas on its own side of their pairs,
// which smears detail a few pixels wide by dozens of levels.
bool ScalesInOwnLayout(PixelLayout layout) {
  return layout == PixelLayout::Nv12 || layout == PixelLayout::Iyuv || layout == PixelLayout::Rgb32;
}

// Where a scaled conversion that cannot scale in the source's layout
// scales: measured, 32-bit RGB costs less than three planes, so only a
// YUV-to-YUV conversion scales in 4:2:0 YUV.
PixelLayout HubOf(PixelLayout from, PixelLayout to) {
  return IsRgb(from) || IsRgb(to) ? PixelLayout::Rgb32 : PixelLayout::Iyuv;
}

// A top-down scratch image of `layout`: 32-bit RGB or planar YUV, whose
// odd sides the layout's chroma planes round up.
FrameGeometry ScratchGeometry(PixelLayout layout, int width, int height) {
  return {layout, width, IsRgb(layout) ? -height : height};
}

ImagePlanes ScratchImage(PixelLayout layout, int width, int height, uint8_t* storage) {
  return PlanesOf(ScratchGeometry(layout, width, height), storage);
}

size_t ScratchBytes(PixelLayout layout, int width, int height) {
  return FrameLayoutBytes(ScratchGeometry(layout, width, height));
}

// Black around the fitted picture only, which the conversion then writes
// whole: the rows above and below it, and beside it on its own rows.
void FillBlackAround(const ImagePlanes& whole, PixelLayout layout, const FittedRect& fit) {
  const int width = whole.width, height = whole.height;
  const FittedRect strips[4] = {{0, 0, width, fit.y},
                                {0, fit.y + fit.height, width, height - fit.y - fit.height},
                                {0, fit.y, fit.x, fit.height},
                                {fit.x + fit.width, fit.y, width - fit.x - fit.width, fit.height}};
  for (const FittedRect& strip : strips) {
    if (strip.width > 0 && strip.height > 0) {
      FillBlack(CropPlanes(whole, layout, strip.x, strip.y, strip.width, strip.height), layout);
    }
  }
}

}  // namespace

FittedRect FitInside(const FrameGeometry& source, const FrameGeometry& target) {
  const int64_t sw = source.width, sh = std::abs(source.height);
  const int tw = target.width, th = std::abs(target.height);
  int w = tw, h = th;
  if (sw * th > sh * tw) {
    h = int((sh * tw * 2 + sw) / (sw * 2));  // rounded
  } else if (sw * th < sh * tw) {
    w = int((sw * th * 2 + sh) / (sh * 2));
  }
  const bool evenColumns = SharesChromaAcrossColumns(target.layout);
  const bool evenRows = SharesChromaAcrossRows(target.layout);
  if (evenColumns) w = std::max(2, EvenDown(w));
  if (evenRows) h = std::max(2, EvenDown(h));
  w = std::max(1, std::min(w, tw));
  h = std::max(1, std::min(h, th));
  int x = (tw - w) / 2, y = (th - h) / 2;
  if (evenColumns) x = EvenDown(x);
  if (evenRows) y = EvenDown(y);
  return {x, y, w, h};
}

bool FrameConverter::AreaKey::operator==(const AreaKey& other) const {
  return from == other.from && to == other.to && sourceWidth == other.sourceWidth &&
         sourceHeight == other.sourceHeight && width == other.width && height == other.height;
}

// The bytes of scratch one conversion works in.
struct FrameConverter::Scratch {
  size_t decoded = 0, scaled = 0, band = 0;
};

bool FrameConverter::Reserve(const Scratch& sizes) noexcept {
  const size_t parts[] = {sizes.decoded, sizes.scaled, sizes.band};
  size_t total = 0;
  for (size_t part : parts) {
    if (part > scratchLimit_ - total) return false;
    total += part;
  }
  return (sizes.decoded == 0 || decoded_.Reserve(sizes.decoded)) &&
         (sizes.scaled == 0 || scaled_.Reserve(sizes.scaled)) && (sizes.band == 0 || band_.Reserve(sizes.band));
}

// Every piece of scratch is had before the target is touched. A picture
// that shrinks is scaled in the source's own layout first where libyuv
// can, so that the transcode runs at the smaller size and the scratch is
// the target's size, not the source's: a 16384 x 16384 NV12 frame shown as
// 720p takes 1.4 MB instead of 1 GB of 32-bit RGB.
bool FrameConverter::Convert(const FrameGeometry& from, const uint8_t* source, const FrameGeometry& to,
                             uint8_t* target) noexcept {
  // A plan kept from the frame before, unless another conversion since
  // may have written over it or its scratch has moved.
  const uint8_t* const keptPlan = areaPlanAt_ != nullptr && areaPlanAt_ == band_.data() ? areaPlanAt_ : nullptr;
  areaPlanAt_ = nullptr;
  const ImagePlanes in = PlanesOf(from, const_cast<uint8_t*>(source));  // only read
  const ImagePlanes whole = PlanesOf(to, target);
  const FittedRect fit = FitInside(from, to);
  const ImagePlanes out = CropPlanes(whole, to.layout, fit.x, fit.y, fit.width, fit.height);
  const bool bordered = fit.width != whole.width || fit.height != whole.height;

  if (fit.width == in.width && fit.height == in.height) {
    const size_t band = TranscodeScratchBytes(from.layout, to.layout, in.width);
    if (!Reserve({0, 0, band})) return false;
    if (bordered) FillBlackAround(whole, to.layout, fit);
    return Transcode(from.layout, in, to.layout, out, band_.data());
  }

  // The ratios cameras step between most, from packed 4:2:2, take an exact
  // box fused with the conversion; libyuv's box is bilinear there.
  if (const BoxKernel* kernel = FindBoxKernel(from.layout, in.width, in.height, fit.width, fit.height)) {
    if (!Reserve({0, 0, BoxConvertScratchBytes(*kernel, to.layout, fit.width)})) return false;
    if (bordered) FillBlackAround(whole, to.layout, fit);
    return BoxConvert(*kernel, in, to.layout, out, band_.data());
  }

  // Any other ratio from YUV: an exact area average in the source's
  // layout (linear interpolation along an axis that grows), fused with the
  // conversion a band at a time. libyuv's box in 32-bit RGB reads only part
  // of each box (one pixel of each 3 x 3 at 3:1, a 2 x 2 of each 6 x 6 at
  // 6:1, bilinear elsewhere), which aliases fine detail, and its growth
  // strays from linear interpolation by a fraction of a pixel.
  if (IsAreaScaleLayout(from.layout)) {
    const AreaKey key{from.layout, to.layout, in.width, in.height, fit.width, fit.height};
    if (keptPlan == nullptr || !(key == areaKey_)) {
      if (!Reserve({0, 0, AreaConvertScratchBytes(from, to.layout, fit.width, fit.height)})) return false;
      areaPlan_ = MakeAreaConvertPlan(from.layout, in.width, in.height, fit.width, fit.height, band_.data());
      areaKey_ = key;
    }
    areaPlanAt_ = band_.data();
    if (bordered) FillBlackAround(whole, to.layout, fit);
    return AreaConvertByPlan(areaPlan_, in, to.layout, out, band_.data());
  }

  const bool shrinks = int64_t(fit.width) * fit.height < int64_t(in.width) * in.height;
  const PixelLayout scaleIn =
      shrinks && ScalesInOwnLayout(from.layout) ? from.layout : HubOf(from.layout, to.layout);
  Scratch sizes;
  if (scaleIn != from.layout) {
    sizes.decoded = ScratchBytes(scaleIn, in.width, in.height);
    sizes.band = TranscodeScratchBytes(from.layout, scaleIn, in.width);
  }
  if (scaleIn != to.layout) {
    sizes.scaled = ScratchBytes(scaleIn, fit.width, fit.height);
    sizes.band = std::max(sizes.band, TranscodeScratchBytes(scaleIn, to.layout, fit.width));
  }
  if (!Reserve(sizes)) return false;
  uint8_t* const band = band_.data();

  if (bordered) FillBlackAround(whole, to.layout, fit);
  ImagePlanes current = in;
  if (scaleIn != from.layout) {
    current = ScratchImage(scaleIn, in.width, in.height, decoded_.data());
    if (!Transcode(from.layout, in, scaleIn, current, band)) return false;
  }
  const ImagePlanes resized =
      scaleIn == to.layout ? out : ScratchImage(scaleIn, fit.width, fit.height, scaled_.data());
  if (LibyuvBoxScale(scaleIn, current, resized) != 0) return false;
  return scaleIn == to.layout || Transcode(scaleIn, resized, to.layout, out, band);
}
