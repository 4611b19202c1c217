// The stage with the real model on the real portrait (scikit-image's
// astronaut): a client-side look at what it gives back: the face as it
// was, the flag's stripes and the wall blurred or replaced.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <cmath>
#include <cstdlib>

#include "producer_app/effects/effect_stage.h"
#include "tests/producer_app/effects/frame_measures.h"
#include "segmentation/network.h"
#include "win32/com_apartment.h"

namespace producer_app {
namespace {

// Runs EffectStage over a decoded portrait and judges the result by measuring fixed rectangles of
// it. Portrait swaps the PNG's red and blue to get B G R X and sets X to 255. Process changes the
// frame in place, so each test keeps the original and passes a copy. A choice has to be set before
// Process for an effect to run, and Problem tells afterwards whether the stage could work as
// asked.
VideoFrame Portrait() {
  const std::vector<uint8_t> png = segmentation::ReadFileBytes(VCAM_TEST_PORTRAIT);
  std::vector<uint8_t> rgba;
  unsigned width = 0, height = 0;
  EXPECT_EQ(lodepng::decode(rgba, width, height, png), 0u);
  VideoFrame frame;
  frame.Resize(int(width), int(height));
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    frame.bgrx[i] = rgba[i + 2], frame.bgrx[i + 1] = rgba[i + 1], frame.bgrx[i + 2] = rgba[i], frame.bgrx[i + 3] = 255;
  }
  frame.sequence = 1;
  return frame;
}

// Left, top, right, bottom in the portrait's own pixels, right and bottom excluded: the face is 60
// x 55 pixels. Another portrait needs other rectangles.
const Area kFace{190, 90, 250, 145};
const Area kFlag{5, 20, 55, 140};
const Area kWall{300, 20, 370, 110};

TEST(EffectStage, BlurKeepsTheFaceAndTakesTheFlagsStripes) {
  EffectStage stage;
  EffectChoice blur;
  blur.kind = EffectKind::kBlur;
  stage.SetChoice(blur);
  const VideoFrame original = Portrait();
  VideoFrame frame = original;
  stage.Process(frame);
  EXPECT_TRUE(stage.Problem().empty());
  const double face = MeanDifference(frame, original, kFace);
  // With dy 1 each pixel is compared with the one below it, so stripes running across the flag
  // count at their edges.
  const double flagBefore = Detail(original, kFlag, 0, 1), flagAfter = Detail(frame, kFlag, 0, 1);
  std::printf("face changed by %.2f; flag's detail %.2f -> %.2f\n", face, flagBefore, flagAfter);
  EXPECT_LT(face, 2.0);
  // The limit is relative to the original: a detail of 9 has to fall below 3.
  EXPECT_LT(flagAfter, flagBefore / 3);
}

TEST(EffectStage, ReplacementPutsThePictureBehindThePerson) {
  win32::ComApartment apartment;
  wchar_t folder[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring path = std::wstring(folder) + L"effect_stage_test_green.png";
  std::vector<uint8_t> rgba(size_t(64) * 48 * 4);
  // One flat colour, so scaling or cropping the 64 x 48 picture to the portrait's shape cannot
  // change what is expected.
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 10, rgba[i + 1] = 200, rgba[i + 2] = 30, rgba[i + 3] = 255;
  std::string narrow(path.begin(), path.end());
  ASSERT_EQ(lodepng::encode(narrow, rgba, 64, 48), 0u);

  EffectStage stage;
  EffectChoice replace;
  replace.kind = EffectKind::kReplace;
  replace.picture = path;
  stage.SetChoice(replace);
  const VideoFrame original = Portrait();
  VideoFrame frame = original;
  // The frame is reset each time, so the effect never runs on its own output; only the last result
  // is measured.
  for (int i = 0; i < 3; ++i) {  // a few frames, as a camera sends them
    frame = original;
    stage.Process(frame);
  }
  EXPECT_TRUE(stage.Problem().empty());
  VideoFrame green = original;
  // The file's R G B of 10, 200, 30 in the frame's B G R order. X stays as it was, since
  // MeanDifference skips it.
  for (size_t i = 0; i < green.bgrx.size(); i += 4) green.bgrx[i] = 30, green.bgrx[i + 1] = 200, green.bgrx[i + 2] = 10;
  const double face = MeanDifference(frame, original, kFace);
  const double flag = MeanDifference(frame, green, kFlag), wall = MeanDifference(frame, green, kWall);
  std::printf("face changed by %.2f; flag %.2f and wall %.2f from the replacement\n", face, flag, wall);
  EXPECT_LT(face, 2.0);
  // Leaves room for a trace of the portrait: 4 percent of a colour 200 levels away is already 8.
  EXPECT_LT(flag, 8.0);
  EXPECT_LT(wall, 8.0);
  DeleteFileW(path.c_str());
}

TEST(EffectStage, WithoutItsModelTheWholePictureIsBackground) {
  EffectStage stage(L"Z:\\no\\such\\model.tflite");
  EffectChoice blur;
  blur.kind = EffectKind::kBlur;
  stage.SetChoice(blur);
  const VideoFrame original = Portrait();
  VideoFrame frame = original;
  stage.Process(frame);
  EXPECT_FALSE(stage.Problem().empty());
  // The same area and limit as in the blur test, turned round: there the face must stay below 2.
  EXPECT_GT(MeanDifference(frame, original, kFace), 2.0);  // the face blurred too, never sent as it is
}

TEST(EffectStage, NoEffectLeavesTheFrameAlone) {
  EffectStage stage;
  const VideoFrame original = Portrait();
  VideoFrame frame = original;
  stage.Process(frame);
  // Compares every byte, X included; the count of 0 below shows that the frame was not counted as
  // processed either.
  EXPECT_EQ(frame.bgrx, original.bgrx);
  EXPECT_EQ(stage.GetCounts().framesDone, 0u);
}

}  // namespace
}  // namespace producer_app
