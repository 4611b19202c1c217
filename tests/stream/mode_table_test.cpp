// The table of modes built from what the producer's header said: which
// modes, in which order, each once, and only modes the pin can fill.
#include <gtest/gtest.h>

#include <vector>

#include "stream/mode_table.h"

namespace {

// The code goes through LookupPixelFormat, as a header's would, and a negative height is kept as
// given, since the sign marks top-down RGB. Intervals are in 100 ns units, so the default 333333
// is about 30 frames a second.
CurrentFormat Producer(int32_t code, int32_t width, int32_t height, int64_t interval = 333333) {
  CurrentFormat format;
  format.pixelFormat = LookupPixelFormat(code);
  format.width = width;
  format.height = height;
  format.frameInterval = interval;
  return format;
}

size_t CountOf(const std::vector<StreamMode>& modes, PixelLayout layout) {
  size_t count = 0;
  for (const StreamMode& mode : modes) count += mode.geometry.layout == layout ? 1 : 0;
  return count;
}

TEST(ModeTableTest, TheProducersModeComesFirstThenItsSizeThenTheCommonSizes) {
  struct Case {
    const char* name;
    CurrentFormat format;
    size_t count;
    StreamMode first, second, seventh;
  };
  // The counts build on 42 modes, six uncompressed layouts at each of seven common sizes. 800 x
  // 600 is not among those sizes and adds six, making 48; MJPG adds only itself, 43; odd sides add
  // RGB24 and RGB32, 44; a height of -720 adds the two top-down RGB modes, 44. The seventh mode is
  // normally the first after the producer's own size. MJPG in front shifts it to the last layout
  // of that size, and with only two modes at 641 x 481 it is the fifth layout of 3840 x 2160.
  const Case cases[] = {
      {"no producer: 1280 x 720 RGB32 at 42 ms", CurrentFormat{}, 42,
       {{PixelLayout::Rgb32, 1280, 720}, 420000}, {{PixelLayout::Yuy2, 1280, 720}, 420000},
       {{PixelLayout::Rgb32, 3840, 2160}, 420000}},
      {"YUY2 800 x 600, a size of its own", Producer(0, 800, 600), 48,
       {{PixelLayout::Yuy2, 800, 600}, 333333}, {{PixelLayout::Uyvy, 800, 600}, 333333},
       {{PixelLayout::Yuy2, 3840, 2160}, 333333}},
      {"code 6 is RGB32", Producer(6, 640, 480), 42,
       {{PixelLayout::Rgb32, 640, 480}, 333333}, {{PixelLayout::Yuy2, 640, 480}, 333333},
       {{PixelLayout::Rgb32, 3840, 2160}, 333333}},
      // Both orientations of RGB at 1280 x 720; YUV only once.
      {"top-down RGB32 keeps its sign; YUV rows are top-down anyway", Producer(1, 1280, -720), 44,
       {{PixelLayout::Rgb32, 1280, -720}, 333333}, {{PixelLayout::Yuy2, 1280, 720}, 333333},
       {{PixelLayout::Rgb32, 3840, 2160}, 333333}},
      {"MJPG only at its own size", Producer(7, 320, 240), 43,
       {{PixelLayout::Mjpg, 320, 240}, 333333}, {{PixelLayout::Yuy2, 320, 240}, 333333},
       {{PixelLayout::Rgb32, 320, 240}, 333333}},
      {"odd RGB24 sides: no YUV mode at that size", Producer(2, 641, 481), 44,
       {{PixelLayout::Rgb24, 641, 481}, 333333}, {{PixelLayout::Rgb32, 641, 481}, 333333},
       {{PixelLayout::Iyuv, 3840, 2160}, 333333}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<StreamMode> modes = BuildModeTable(c.format);
    // Must stop the test on a mismatch, because the fixed indexes below, up to 6, rely on the
    // size.
    ASSERT_EQ(modes.size(), c.count);
    EXPECT_TRUE(modes[0] == c.first);
    EXPECT_TRUE(ProducerMode(c.format) == c.first);
    EXPECT_TRUE(modes[1] == c.second);
    EXPECT_TRUE(modes[6] == c.seventh);
    for (size_t i = 0; i < modes.size(); ++i) {
      EXPECT_TRUE(IsUsableGeometry(modes[i].geometry)) << i;
      EXPECT_EQ(modes[i].interval, c.format.frameInterval) << i;
      // Heights of 720 and -720 have to compare as different here, or the top-down case would
      // count as a repeat.
      for (size_t j = 0; j < i; ++j) EXPECT_FALSE(modes[i] == modes[j]) << i << " repeats " << j;
    }
    EXPECT_LE(CountOf(modes, PixelLayout::Mjpg) + CountOf(modes, PixelLayout::H264), 1u);
  }
}

TEST(ModeTableTest, OnlyAHeaderIntervalFromTenMillisecondsToASecondIsTheProducersRate) {
  struct Case {
    int32_t header;
    int64_t stated;
  };
  // Both ends are inclusive: 100000 (10 ms) and 10000000 (1 s) are kept, while one unit beyond
  // either, zero or a negative value gives 420000, the 42 ms used without a producer.
  for (const Case& c : {Case{333333, 333333}, Case{100000, 100000}, Case{10000000, 10000000}, Case{99999, 420000},
                        Case{10000001, 420000}, Case{0, 420000}, Case{-333333, 420000}}) {
    EXPECT_EQ(IntervalOfHeader(c.header), c.stated) << c.header;
  }
}

TEST(ModeTableTest, SidesGrowInTheStepsTheLayoutAllows) {
  struct Case {
    PixelLayout layout;
    int32_t widthStep, heightStep;
  };
  // YUY2 and UYVY share colour between two pixels of a row, so only the width must be even; NV12
  // and IYUV halve it in both directions.
  for (const Case& c : {Case{PixelLayout::Yuy2, 2, 1}, Case{PixelLayout::Uyvy, 2, 1}, Case{PixelLayout::Nv12, 2, 2},
                        Case{PixelLayout::Iyuv, 2, 2}, Case{PixelLayout::Rgb24, 1, 1}, Case{PixelLayout::Rgb32, 1, 1}}) {
    EXPECT_EQ(WidthStep(c.layout), c.widthStep) << int(c.layout);
    EXPECT_EQ(HeightStep(c.layout), c.heightStep) << int(c.layout);
    // A step from the smallest size stays a size the layout allows.
    EXPECT_TRUE(IsUsableGeometry({c.layout, kSmallestModeWidth + c.widthStep, kSmallestModeHeight + c.heightStep}));
  }
}

}  // namespace
