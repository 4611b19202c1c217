// The picture that is sent, made from the source's: its own size copied
// exactly, another size scaled with the aspect kept and the rest black,
// mirrored left to right when asked; and the rate it is sent at.
#include <gtest/gtest.h>

#include "producer_app/pipeline/frame_composer.h"
#include "quorvia/producer.h"
#include "tests/producer_app/test_pictures.h"

using namespace producer_app;
using test_pictures::BlocksFrame;
using test_pictures::CompareBlocks;

namespace {

TEST(FrameComposerTest, TheSourcesOwnSizeIsCopiedExactly) {
  const VideoFrame source = BlocksFrame(320, 240);
  FrameComposer composer;
  VideoFrame out;
  ASSERT_TRUE(composer.Compose(source, OutputSize{}, false, out));
  EXPECT_EQ(out.width, 320);
  EXPECT_EQ(out.height, 240);
  EXPECT_TRUE(out.bgrx == source.bgrx);
  ASSERT_TRUE(composer.Compose(source, OutputSize{320, 240}, false, out));
  EXPECT_TRUE(out.bgrx == source.bgrx);
}

TEST(FrameComposerTest, MirrorFlipsEachRowAndNothingElse) {
  VideoFrame source = BlocksFrame(64, 48);
  for (size_t i = 0; i < source.bgrx.size(); ++i) source.bgrx[i] = uint8_t(i * 7 + i / 256);  // every pixel its own
  FrameComposer composer;
  VideoFrame out;
  ASSERT_TRUE(composer.Compose(source, OutputSize{}, true, out));
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const uint8_t* want = &source.bgrx[(size_t(y) * 64 + (63 - x)) * 4];
      const uint8_t* got = &out.bgrx[(size_t(y) * 64 + x) * 4];
      ASSERT_TRUE(std::equal(want, want + 3, got)) << "pixel " << x << ", " << y;
    }
  }
}

TEST(FrameComposerTest, ScalingKeepsTheAspectWithBlackBarsAndMirrorsAfter) {
  struct Case {
    int fromWidth, fromHeight, toWidth, toHeight;
    bool mirror;
  };
  const Case cases[] = {
      {640, 480, 320, 240, false},   // same aspect, smaller
      {320, 240, 1280, 960, true},   // same aspect, larger, mirrored
      {640, 480, 1280, 720, false},  // 4:3 into 16:9: bars left and right
      {1280, 720, 640, 480, true},   // 16:9 into 4:3: bars above and below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fromWidth << "x" << c.fromHeight << " -> " << c.toWidth << "x"
                                    << c.toHeight << (c.mirror ? " mirrored" : ""));
    FrameComposer composer;
    VideoFrame out;
    ASSERT_TRUE(composer.Compose(BlocksFrame(c.fromWidth, c.fromHeight), {c.toWidth, c.toHeight}, c.mirror, out));
    ASSERT_EQ(out.width, c.toWidth);
    ASSERT_EQ(out.height, c.toHeight);
    // Where the picture lands, as large as fits.
    const double scale = std::min(double(c.toWidth) / c.fromWidth, double(c.toHeight) / c.fromHeight);
    const int width = int(c.fromWidth * scale), height = int(c.fromHeight * scale);
    const int left = (c.toWidth - width) / 2, top = (c.toHeight - height) / 2;
    VideoFrame inner;
    inner.Resize(width, height);
    for (int y = 0; y < height; ++y) {
      std::copy_n(&out.bgrx[(size_t(top + y) * out.width + left) * 4], size_t(width) * 4, &inner.bgrx[size_t(y) * width * 4]);
    }
    EXPECT_EQ(CompareBlocks(inner, c.mirror, 4), "");
    if (left > 2) {
      EXPECT_EQ(out.bgrx[(size_t(c.toHeight / 2) * out.width + 1) * 4 + 2], 0) << "a bar at the left is black";
    }
    if (top > 2) {
      EXPECT_EQ(out.bgrx[(size_t(1) * out.width + c.toWidth / 2) * 4 + 1], 0) << "a bar at the top is black";
    }
  }
}

// What goes to the camera as the source gave it: RGB32 and a device's YUY2
// or NV12 at the output size, unmirrored; anything else is composed.
TEST(FrameComposerTest, APictureGoesAsItIsOnlyWhenNeitherTheSizeNorTheMirrorAsksWork) {
  struct Case {
    PixelLayout layout;
    OutputSize size;
    bool mirror, asItIs;
  };
  const Case cases[] = {
      {PixelLayout::Yuy2, {}, false, true},          {PixelLayout::Nv12, {320, 240}, false, true},
      {PixelLayout::Rgb32, {}, false, true},         {PixelLayout::Yuy2, {}, true, false},
      {PixelLayout::Yuy2, {640, 480}, false, false}, {PixelLayout::Nv12, {320, 180}, false, false},
      {PixelLayout::Uyvy, {}, false, false},
  };
  for (const Case& c : cases) {
    VideoFrame frame;
    frame.width = 320;
    frame.height = 240;
    frame.layout = c.layout;
    EXPECT_EQ(FrameComposer::SendsAsItIs(frame, c.size, c.mirror), c.asItIs)
        << int(c.layout) << " " << c.size.width << "x" << c.size.height << (c.mirror ? " mirrored" : "");
  }
}

TEST(SentSizeTest, TheChoiceWinsElseThePicturesOwnWithinTheCamerasLargestFrame) {
  struct Case {
    OutputSize chosen;
    int pictureWidth, pictureHeight;
    OutputSize sent;
  };
  const Case cases[] = {
      {{1280, 720}, 4000, 3000, {1280, 720}},  // the choice, whatever the picture
      {{}, 640, 480, {640, 480}},              // the picture's own
      {{}, 3840, 2160, {3840, 2160}},          // the camera's largest as it is
      {{}, 4000, 3000, {3324, 2494}},          // a phone's photo, made smaller
      {{}, 5120, 2880, {3840, 2160}},          // a 5K monitor
      {{}, 2160, 16000, {1058, 7838}},         // tall and narrow
  };
  for (const Case& c : cases) {
    const OutputSize sent = SentSize(c.chosen, c.pictureWidth, c.pictureHeight);
    EXPECT_EQ(sent, c.sent) << c.pictureWidth << "x" << c.pictureHeight << " -> " << sent.width << "x" << sent.height;
    EXPECT_LE(double(sent.width) * sent.height * 4, double(QUORVIA_LARGEST_FRAME_BYTES));
    if (c.chosen.SourceOwn()) {
      EXPECT_NEAR(double(sent.width) / sent.height, double(c.pictureWidth) / c.pictureHeight,
                  0.005 * c.pictureWidth / c.pictureHeight)
          << "the aspect is kept";
    }
  }
}

TEST(OutputRateTest, TheChoiceWinsElseTheSourcesOwnElseThirty) {
  struct Case {
    int chosen;
    double sourceRate;
    int sent;
  };
  const Case cases[] = {
      {15, 60, 15}, {60, 0, 60}, {0, 29.97, 30}, {0, 0, 30}, {0, 240, 100}, {0, 0.2, 30}, {0, 7.5, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EffectiveOutputRate({{}, c.chosen}, c.sourceRate), c.sent) << c.chosen << " / " << c.sourceRate;
  }
}

}  // namespace
