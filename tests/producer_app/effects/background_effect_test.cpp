// The effect's compositing with masks given by the test: the person kept,
// the background's detail blurred away or replaced, the coarse mask's edge
// moved onto the picture's own, and a mask's change spread over frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "producer_app/effects/background_effect.h"
#include "producer_app/effects/blend_row.h"
#include "tests/producer_app/effects/frame_measures.h"

namespace producer_app {
namespace {

VideoFrame Noise(int width, int height) {
  VideoFrame frame;
  frame.Resize(width, height);
  uint32_t seed = 1;
  for (size_t i = 0; i < frame.bgrx.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    frame.bgrx[i] = i % 4 == 3 ? 255 : uint8_t(seed >> 24);
  }
  return frame;
}

VideoFrame Solid(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  VideoFrame frame;
  frame.Resize(width, height);
  for (size_t i = 0; i < frame.bgrx.size(); i += 4) frame.bgrx[i] = b, frame.bgrx[i + 1] = g, frame.bgrx[i + 2] = r;
  frame.sequence = 1;
  return frame;
}

// A mask of width x height: 1 inside [left, right) x [top, bottom) in its own pixels.
std::vector<float> RectMask(int width, int height, int left, int top, int right, int bottom) {
  std::vector<float> mask(size_t(width) * height, 0.f);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) mask[size_t(y) * width + x] = 1.f;
  return mask;
}

// The person the middle of a 640 x 360 frame (160..480 x 90..270), the mask at 64 x 36.
const Area kInside{184, 114, 456, 246};
const Area kOutside{0, 0, 640, 60};

TEST(BackgroundEffect, BlurTakesTheBackgroundsDetailAndKeepsThePerson) {
  const VideoFrame original = Noise(640, 360);
  const std::vector<float> mask = RectMask(64, 36, 16, 9, 48, 27);
  for (int strength : {1, 6, 10}) {
    SCOPED_TRACE(strength);
    BackgroundEffect effect;
    effect.SetMask(mask.data(), 64, 36);
    VideoFrame frame = original;
    effect.Apply(EffectKind::kBlur, strength, VideoFrame(), frame);
    EXPECT_LT(MeanDifference(frame, original, kInside), 1.0);
    const double before = Detail(original, kOutside, 1, 0), after = Detail(frame, kOutside, 1, 0);
    std::printf("strength %d: background detail %.1f -> %.1f\n", strength, before, after);
    EXPECT_GT(before, 60.0);
    EXPECT_LT(after, 5.0);
  }
}

TEST(BackgroundEffect, ReplacementCoversTheBackgroundAndKeepsThePerson) {
  const VideoFrame original = Noise(640, 360);
  const std::vector<float> mask = RectMask(64, 36, 16, 9, 48, 27);
  BackgroundEffect effect;
  effect.SetMask(mask.data(), 64, 36);
  VideoFrame frame = original;
  const VideoFrame green = Solid(100, 50, 30, 200, 10);  // another aspect than the frame's
  effect.Apply(EffectKind::kReplace, 6, green, frame);
  EXPECT_LT(MeanDifference(frame, original, kInside), 1.0);
  EXPECT_LT(MeanDifference(frame, Solid(640, 360, 30, 200, 10), kOutside), 2.0);  // the scaler's rounding
}

TEST(BackgroundEffect, TheEdgeFollowsThePictureNotTheCoarseMask) {
  // The person is the bright left part up to x = 300; the network's mask
  // ramps from 1 to 0 over 240..340, so its half-way point is off the edge.
  VideoFrame original = Solid(640, 360, 40, 40, 40);
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 300; ++x)
      for (int c = 0; c < 3; ++c) original.bgrx[size_t(y) * original.Stride() + size_t(x) * 4 + c] = 200;
  std::vector<float> mask(64 * 36);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) mask[size_t(y) * 64 + x] = std::clamp((34.f - x) / 10.f, 0.f, 1.f);
  BackgroundEffect effect;
  effect.SetMask(mask.data(), 64, 36);
  VideoFrame frame = original;
  effect.Apply(EffectKind::kReplace, 6, Solid(64, 36, 0, 0, 255), frame);
  // Red (2) is 255 in the replacement, 200 on the person and 40 behind.
  const auto red = [&](int x) { return int(frame.bgrx[size_t(180) * frame.Stride() + size_t(x) * 4 + 2]); };
  const auto blue = [&](int x) { return int(frame.bgrx[size_t(180) * frame.Stride() + size_t(x) * 4]); };
  std::printf("blue at x 264: %d, 296: %d, 300: %d, 320: %d\n", blue(264), blue(296), blue(300), blue(320));
  // The coarse mask alone (its contrast doubled) falls by 0.08 over these
  // four pixels, 16 levels of blue: refined, the fall is at the edge.
  EXPECT_GT(blue(296) - blue(300), 60);
  EXPECT_LT(blue(300), 40);
  EXPECT_NEAR(blue(264), 200, 4);   // the person
  EXPECT_NEAR(blue(320), 0, 4);     // the replacement
  EXPECT_NEAR(red(320), 255, 4);
}

TEST(BackgroundEffect, AMasksChangeSpreadsOverFrames) {
  // A flat picture: the refined alpha is the kept mask with its contrast
  // doubled about one half.
  const VideoFrame original = Solid(320, 180, 100, 100, 100);
  const std::vector<float> person(64 * 36, 1.f), nobody(64 * 36, 0.f);
  BackgroundEffect effect;
  effect.SetMask(person.data(), 64, 36);
  effect.SetMask(nobody.data(), 64, 36);
  VideoFrame frame = original;
  effect.Apply(EffectKind::kReplace, 6, Solid(8, 8, 0, 0, 0), frame);
  EXPECT_NEAR(frame.bgrx[size_t(90) * frame.Stride() + 160 * 4], 30, 3);  // 0.4 of the person left: alpha 0.3
  for (int i = 0; i < 12; ++i) effect.SetMask(nobody.data(), 64, 36);
  frame = original;
  effect.Apply(EffectKind::kReplace, 6, Solid(8, 8, 0, 0, 0), frame);
  EXPECT_LE(frame.bgrx[size_t(90) * frame.Stride() + 160 * 4], 1);
}

TEST(BlendRow, TheVectorFormGivesThePortableFormsBytes) {
  for (int width : {1, 3, 4, 5, 17, 1280}) {
    SCOPED_TRACE(width);
    const VideoFrame person = Noise(width, 1), background = Noise(width + 7, 1);
    std::vector<float> a(static_cast<size_t>(width)), b(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) a[size_t(x)] = float(x % 7) - 3.f, b[size_t(x)] = float(x % 5) * 0.3f - 0.3f;
    VideoFrame vector = person, portable = person;
    BlendRow(vector.bgrx.data(), background.bgrx.data() + 28, a.data(), b.data(), width);
    BlendRowPortable(portable.bgrx.data(), background.bgrx.data() + 28, a.data(), b.data(), 0, width);
    EXPECT_EQ(vector.bgrx, portable.bgrx);
    // alpha 0 gives the background, 1 the person
    std::fill(a.begin(), a.end(), 0.f);
    std::fill(b.begin(), b.end(), 1.f);
    vector = person;
    BlendRow(vector.bgrx.data(), background.bgrx.data() + 28, a.data(), b.data(), width);
    EXPECT_EQ(vector.bgrx, person.bgrx);
    std::fill(b.begin(), b.end(), -2.f);
    BlendRow(vector.bgrx.data(), background.bgrx.data() + 28, a.data(), b.data(), width);
    EXPECT_TRUE(std::equal(vector.bgrx.begin(), vector.bgrx.end(), background.bgrx.begin() + 28));
  }
}

}  // namespace
}  // namespace producer_app
