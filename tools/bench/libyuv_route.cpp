/*
 * Measures how long it takes to bring a bench picture from one frame geometry into another through
 * an intermediate hub layout in which the scaling happens. The target crop, the hub and the
 * scratch frames are settled once, and a lambda then repeats only the pixel work for the timer. A
 * picture whose fitted size equals its source size skips both hub and scaling.
 */
#include "tools/bench/libyuv_route.h"

#include <libyuv/convert_from_argb.h>

#include <cstdlib>
#include <vector>

#include "stream/frame_conversion.h"
#include "stream/image_planes.h"
#include "stream/libyuv_scale.h"
#include "stream/pixel_transcode.h"
#include "tools/bench/conversion_bench.h"
#include "tools/bench/median_time.h"

namespace {

// One layout into another at one size with libyuv's routines: its single
// routine for 32-bit RGB into YUY2, the converter's table (libyuv's
// routines, one or two through a hub) for the rest.
bool LibyuvTranscode(PixelLayout from, const ImagePlanes& s, PixelLayout to, const ImagePlanes& d,
                     std::vector<uint8_t>& band) {
  if (from == PixelLayout::Rgb32 && to == PixelLayout::Yuy2) {
    return libyuv::ARGBToYUY2(s.data[0], s.stride[0], d.data[0], d.stride[0], s.width, s.height) == 0;
  }
  // The extra byte keeps band.data() pointing at storage when no scratch is needed. The vector
  // keeps its capacity between calls, so later runs do not allocate.
  band.resize(TranscodeScratchBytes(from, to, s.width) + 1);
  return Transcode(from, s, to, d, band.data());
}

// Top-down scratch in `layout`.
FrameGeometry Scratch(PixelLayout layout, int width, int height) {
  // The sign of the height gives the row order of RGB only: Rgb32 at 720 rows becomes -720, while
  // Nv12 stays 720.
  return {layout, width, IsRgb(layout) ? -height : height};
}

}  // namespace

double LibyuvRouteMicroseconds(const FrameGeometry& from, const FrameGeometry& to, int runs) {
  std::vector<uint8_t> source = BenchPicture(from), target(FrameLayoutBytes(to)), band;
  const ImagePlanes in = PlanesOf(from, source.data());
  const ImagePlanes whole = PlanesOf(to, target.data());
  const FittedRect fit = FitInside(from, to);
  const ImagePlanes out = CropPlanes(whole, to.layout, fit.x, fit.y, fit.width, fit.height);
  const bool bordered = fit.width != whole.width || fit.height != whole.height;
  // Compared with the fitted picture, not the target, so a 1280 x 720 source in a 1280 x 800
  // target is bordered yet unscaled.
  const bool sameSize = fit.width == in.width && fit.height == in.height;
  const bool ownLayout = from.layout == PixelLayout::Nv12 || from.layout == PixelLayout::Iyuv ||
                         from.layout == PixelLayout::Rgb32;
  // For example, Yuy2 to Rgb32 scales in Rgb32 and needs no last conversion, while Yuy2 to Nv12
  // scales in Iyuv and needs both.
  const PixelLayout hub = ownLayout ? from.layout
                          : IsRgb(from.layout) || IsRgb(to.layout) ? PixelLayout::Rgb32
                                                                   : PixelLayout::Iyuv;
  std::vector<uint8_t> decoded(FrameLayoutBytes(Scratch(hub, in.width, in.height)));
  std::vector<uint8_t> scaled(FrameLayoutBytes(Scratch(hub, fit.width, fit.height)));
  auto convert = [&] {
    // Blackens the whole target, so it must come before the picture is written. It runs inside the
    // timed work, so borders count towards the cost.
    if (bordered) FillBlack(whole, to.layout);
    if (sameSize) {
      LibyuvTranscode(from.layout, in, to.layout, out, band);
      return;
    }
    ImagePlanes current = in;
    if (hub != from.layout) {
      current = PlanesOf(Scratch(hub, in.width, in.height), decoded.data());
      LibyuvTranscode(from.layout, in, hub, current, band);
    }
    // With the hub already in the target's layout, the scaler writes straight into the target
    // crop.
    const ImagePlanes resized = hub == to.layout ? out : PlanesOf(Scratch(hub, fit.width, fit.height), scaled.data());
    LibyuvBoxScale(hub, current, resized);
    if (hub != to.layout) LibyuvTranscode(hub, resized, to.layout, out, band);
  };
  // One untimed pass grows the band and touches the buffers first.
  convert();
  return MedianMicroseconds(runs, convert);
}
