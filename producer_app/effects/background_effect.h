// Puts a person before a blurred or replaced background, given the
// person's mask at the network's size. The mask is smoothed over time (so
// that edges do not flicker), then refined on the picture's own edges
// with a guided filter on the luma at a quarter of the picture's size,
// whose coefficients are carried up to the full size (so that hair and
// shoulders keep their outline rather than the network's coarse one). The
// blur leaves the person out of the background it spreads (no halo), and
// the replacement picture is scaled to cover the frame.
// Threads: one thread at a time per effect.
#pragma once

#include <cstdint>
#include <vector>

#include "producer_app/effects/effect_choice.h"
#include "producer_app/sources/video_frame.h"

namespace producer_app {

class BackgroundEffect {
 public:
  // A new mask (width x height, 0 background .. 1 person), mixed into the
  // one kept: a mask of another size replaces it.
  void SetMask(const float* mask, int width, int height);
  bool HasMask() const { return !mask_.empty(); }

  // The effect on `frame` in place with the kept mask (none kept: all
  // background). `replacement` is the picture for kReplace (B G R X; an
  // empty one gives black).
  void Apply(EffectKind kind, int blurStrength, const VideoFrame& replacement, VideoFrame& frame);

 private:
  void Refine(const VideoFrame& frame);
  void MakeBlur(int blurStrength);
  void MakeReplacement(const VideoFrame& replacement, int width, int height);

  std::vector<float> mask_;
  int maskWidth_ = 0, maskHeight_ = 0;
  // At the quarter size: the picture (B G R), its luma, the guided
  // filter's coefficients (a, b) and the blurred background (B G R W).
  int smallWidth_ = 0, smallHeight_ = 0;
  std::vector<float> small_, luma_, coefficients_, background_, scratch_, work_;
  VideoFrame small8_, blurred_;  // the blurred background as pixels, small and full size
  std::vector<float> acrossA_, acrossB_;  // the coefficients at full width, quarter height
  std::vector<float> wideA_, wideB_;      // one full-size row's coefficients
  // The replacement scaled to the frame, kept while neither changes.
  VideoFrame cover_;
  uint64_t coverSource_ = 0;
  const void* coverPixels_ = nullptr;
};

}  // namespace producer_app
