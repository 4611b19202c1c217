/*
 * Turns a source picture into top-down RGB32 in at most two passes: a conversion that also scales,
 * then a mirror. A pass that is not needed is skipped, and a plain copy stands in when neither is.
 * SendsAsItIs touches no pixels: it tells from size, layout and mirroring whether the source could
 * go out without Compose.
 */
#include "producer_app/pipeline/frame_composer.h"

#include <cstring>

#include "libyuv/planar_functions.h"

namespace producer_app {
namespace {

// Top-down RGB32, as FrameGeometry says it: a negative height.
FrameGeometry Rgb32TopDown(int width, int height) { return {PixelLayout::Rgb32, width, -height}; }

}  // namespace

bool FrameComposer::SendsAsItIs(const VideoFrame& source, const OutputSize& size, bool mirror) {
  const bool ownSize = size.SourceOwn() || (size.width == source.width && size.height == source.height);
  const bool sendable = source.layout == PixelLayout::Rgb32 || source.layout == PixelLayout::Yuy2 ||
                        source.layout == PixelLayout::Nv12;
  return ownSize && !mirror && sendable;
}

bool FrameComposer::Compose(const VideoFrame& source, const OutputSize& size, bool mirror, VideoFrame& out) {
  const int width = size.SourceOwn() ? source.width : size.width;
  const int height = size.SourceOwn() ? source.height : size.height;
  const bool scale = width != source.width || height != source.height;
  const bool rgb = source.layout == PixelLayout::Rgb32;
  const VideoFrame* picture = &source;
  bool converted = true;
  if (scale || !rgb) {
    // The mirror pass needs a source apart from its destination, so the conversion goes to the
    // scratch picture first when one follows.
    VideoFrame& target = mirror ? scaled_ : out;
    target.Resize(width, height);
    converted = converter_.Convert(source.Geometry(), source.bgrx.data(), Rgb32TopDown(width, height),
                                   target.bgrx.data());
    // Zeroed to black, so that no old pixels of the reused buffer go out; a mirror still runs on
    // it, and the caller gets false.
    if (!converted) std::memset(target.bgrx.data(), 0, target.bgrx.size());
    picture = &target;
  }
  if (mirror) {
    out.Resize(width, height);
    libyuv::ARGBMirror(picture->bgrx.data(), static_cast<int>(picture->Stride()), out.bgrx.data(),
                       static_cast<int>(out.Stride()), width, height);
  } else if (picture == &source) {
    out.Resize(width, height);
    std::memcpy(out.bgrx.data(), source.bgrx.data(), out.bgrx.size());
  }
  return converted;
}

}  // namespace producer_app
