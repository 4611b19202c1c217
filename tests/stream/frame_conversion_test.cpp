// Conversion and scaling between every pair of uncompressed layouts, checked
// against the tools' own hand-written BT.601 layouts: each block of a
// colour card must land where it belongs, the right way up and round, in
// its colour within a few levels, with black borders where the aspects
// differ.
#include "stream/frame_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "stream/scratch_buffer.h"
#include "tests/support/block_card.h"
#include "pictures/frame_layouts.h"

namespace {

// Flat areas survive a YUV round trip within a few levels; more is a fault.
constexpr int kTolerance = 8;

struct Layout {
  const char* name;
  PixelLayout layout;
};

const Layout kLayouts[] = {
    {"yuy2", PixelLayout::Yuy2}, {"uyvy", PixelLayout::Uyvy},   {"nv12", PixelLayout::Nv12},
    {"iyuv", PixelLayout::Iyuv}, {"rgb24", PixelLayout::Rgb24}, {"rgb32", PixelLayout::Rgb32},
};

struct Sizes {
  const char* name;
  int sourceWidth, sourceHeight, targetWidth, targetHeight;
};

const uint8_t kUntouched = 0xEE;

// The card in `from`'s layout, converted into a buffer of `kUntouched`
// bytes with room to spare; false when the converter reports failure.
bool ConvertCardInto(FrameConverter& converter, const char* from, const FrameGeometry& source,
                     const FrameGeometry& target, std::vector<uint8_t>& out) {
  const FrameFormat& sourceFormat = *FindFrameFormat(from);
  const std::vector<uint8_t> frame =
      EncodeFrame(sourceFormat, source.width, source.height, RenderBlockCard(source.width, std::abs(source.height)));
  out.assign(FrameLayoutBytes(target) + 64, kUntouched);
  const bool converted = converter.Convert(source, frame.data(), target, out.data());
  for (size_t i = FrameLayoutBytes(target); i < out.size(); ++i) {
    EXPECT_EQ(out[i], kUntouched) << "wrote past the frame at " << i;
  }
  return converted;
}

// The target's picture, decoded the way a client reads it: top row first.
std::vector<uint8_t> ConvertCard(const char* from, const FrameGeometry& source, const char* to,
                                 const FrameGeometry& target) {
  const FrameFormat& targetFormat = *FindFrameFormat(to);
  std::vector<uint8_t> out;
  FrameConverter converter;
  EXPECT_TRUE(ConvertCardInto(converter, from, source, target, out));
  std::vector<uint8_t> rgba;
  EXPECT_TRUE(DecodeFrame(targetFormat, target.width, target.height, out.data(), out.size(), rgba));
  return rgba;
}

TEST(FrameConversion, EveryPairOfLayoutsKeepsThePicture) {
  const Sizes sizes = {"equal", 64, 48, 64, 48};
  for (const Layout& from : kLayouts) {
    for (const Layout& to : kLayouts) {
      SCOPED_TRACE(std::string(from.name) + " -> " + to.name);
      const FrameGeometry source{from.layout, sizes.sourceWidth, sizes.sourceHeight};
      const FrameGeometry target{to.layout, sizes.targetWidth, sizes.targetHeight};
      ExpectBlocksInPlace(ConvertCard(from.name, source, to.name, target), source, target);
    }
  }
}

TEST(FrameConversion, ScalingFitsThePictureInsideWithBlackBorders) {
  const Sizes cases[] = {
      {"down, same aspect", 320, 240, 160, 120},
      {"up, same aspect", 80, 60, 320, 240},
      {"wider source: bands above and below", 320, 180, 160, 120},
      {"taller source: bands left and right", 160, 120, 320, 180},
      {"odd RGB sizes", 101, 75, 64, 48},
  };
  const Layout pairs[][2] = {
      {kLayouts[0], kLayouts[5]}, {kLayouts[5], kLayouts[0]}, {kLayouts[2], kLayouts[3]},
      {kLayouts[4], kLayouts[2]}, {kLayouts[5], kLayouts[4]}, {kLayouts[1], kLayouts[1]},
  };
  for (const Sizes& size : cases) {
    for (const auto& pair : pairs) {
      const bool oddSource = size.sourceWidth % 2 != 0 || size.sourceHeight % 2 != 0;
      if (oddSource && !IsRgb(pair[0].layout)) continue;  // the layout does not allow it
      SCOPED_TRACE(std::string(size.name) + ": " + pair[0].name + " -> " + pair[1].name);
      const FrameGeometry source{pair[0].layout, size.sourceWidth, size.sourceHeight};
      const FrameGeometry target{pair[1].layout, size.targetWidth, size.targetHeight};
      ExpectBlocksInPlace(ConvertCard(pair[0].name, source, pair[1].name, target), source, target);
    }
  }
}

// Only the borders are filled with black, the picture written over the
// rest: into a target of stale bytes, every pixel outside the fitted
// picture comes out black, at the sizes clients ask for whose borders are
// a pixel or two (and in every layout that scaling takes).
TEST(FrameConversion, EveryPixelOutsideThePictureIsBlack) {
  const Sizes cases[] = {
      {"720p into 854 x 480", 1280, 720, 854, 480},  {"1080p into 854 x 480", 1920, 1080, 854, 480},
      {"720p into 1366 x 768", 1280, 720, 1366, 768}, {"bands above and below", 320, 180, 160, 120},
      {"bands left and right", 160, 120, 320, 180},
  };
  const Layout pairs[][2] = {
      {kLayouts[0], kLayouts[5]}, {kLayouts[0], kLayouts[0]}, {kLayouts[2], kLayouts[2]},
      {kLayouts[0], kLayouts[2]}, {kLayouts[5], kLayouts[3]}, {kLayouts[1], kLayouts[4]},
  };
  for (const Sizes& size : cases) {
    for (const auto& pair : pairs) {
      SCOPED_TRACE(std::string(size.name) + ": " + pair[0].name + " -> " + pair[1].name);
      const FrameGeometry source{pair[0].layout, size.sourceWidth, size.sourceHeight};
      const FrameGeometry target{pair[1].layout, size.targetWidth, size.targetHeight};
      FrameConverter converter;
      std::vector<uint8_t> out, rgba;
      ASSERT_TRUE(ConvertCardInto(converter, pair[0].name, source, target, out));
      ASSERT_TRUE(DecodeFrame(*FindFrameFormat(pair[1].name), target.width, target.height, out.data(), out.size(),
                              rgba));
      const FittedRect fit = FitInside(source, target);
      int notBlack = 0;
      for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
          const bool inside = x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
          if (!inside) notBlack += ColourDistance(PixelAt(rgba, target.width, x, y), Rgb{0, 0, 0}) > 2;
        }
      }
      EXPECT_EQ(notBlack, 0);
    }
  }
}

// Grey stripes `stripeWidth` pixels wide, across or down. Three wide, shrunk to two thirds
// they become stripes two pixels wide, each output pixel wholly inside one
// stripe, so a scaler that filters every luma among its true neighbours
// keeps them within a few levels; one that filters a luma only among every
// other pixel (the lumas on its own side of YUY2's pixel pairs) smears them
// by dozens of levels.
std::vector<uint8_t> RenderStripes(int width, int height, bool acrossColumns, int stripeWidth) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4, 255);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t level = ((acrossColumns ? x : y) / stripeWidth) % 2 == 0 ? 200 : 50;
      std::fill_n(&rgba[(size_t(y) * width + x) * 4], 3, level);
    }
  }
  return rgba;
}

TEST(FrameConversion, ShrinkingKeepsFineDetailInEveryLayout) {
  const int sourceWidth = 192, sourceHeight = 108, targetWidth = 128, targetHeight = 72;
  for (const Layout& from : kLayouts) {
    for (const Layout& to : {kLayouts[5], kLayouts[0]}) {
      for (const bool acrossColumns : {true, false}) {
        SCOPED_TRACE(std::string(from.name) + " -> " + to.name + (acrossColumns ? ", stripes across" : ", stripes down"));
        const std::vector<uint8_t> frame = EncodeFrame(*FindFrameFormat(from.name), sourceWidth, sourceHeight,
                                                       RenderStripes(sourceWidth, sourceHeight, acrossColumns, 3));
        const FrameGeometry source{from.layout, sourceWidth, sourceHeight};
        const FrameGeometry target{to.layout, targetWidth, targetHeight};
        std::vector<uint8_t> out(FrameLayoutBytes(target));
        FrameConverter converter;
        ASSERT_TRUE(converter.Convert(source, frame.data(), target, out.data()));
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(DecodeFrame(*FindFrameFormat(to.name), targetWidth, targetHeight, out.data(), out.size(), rgba));
        const std::vector<uint8_t> expected = RenderStripes(targetWidth, targetHeight, acrossColumns, 2);
        int worst = 0;
        for (int y = 0; y < targetHeight; ++y) {
          for (int x = 0; x < targetWidth; ++x) {
            worst = std::max(worst, ColourDistance(PixelAt(rgba, targetWidth, x, y),
                                                   PixelAt(expected, targetWidth, x, y)));
          }
        }
        EXPECT_LE(worst, kTolerance);
      }
    }
  }
}

TEST(FrameConversion, TopDownAndBottomUpRgbShowTheSameWayUp) {
  // A negative height stores rows top-down; a conversion between the two
  // orders, or into YUV, must keep the picture upright.
  const int heights[][2] = {{48, -48}, {-48, 48}, {-48, -48}};
  for (const auto& h : heights) {
    for (const Layout& to : {kLayouts[5], kLayouts[4], kLayouts[0]}) {
      SCOPED_TRACE(std::to_string(h[0]) + " -> " + std::to_string(h[1]) + " " + to.name);
      const FrameGeometry source{PixelLayout::Rgb32, 64, h[0]};
      const FrameGeometry target{to.layout, 64, IsRgb(to.layout) ? h[1] : 48};
      ExpectBlocksInPlace(ConvertCard("rgb32", source, to.name, target), source, target);
    }
  }
}

TEST(FrameConversion, FitKeepsTheAspectOnTheTargetsGrid) {
  struct Case {
    FrameGeometry source, target;
    FittedRect expected;
  };
  const Case cases[] = {
      {{PixelLayout::Rgb32, 1280, 720}, {PixelLayout::Rgb32, 1280, 720}, {0, 0, 1280, 720}},
      {{PixelLayout::Rgb32, 1280, 720}, {PixelLayout::Yuy2, 640, 480}, {0, 60, 640, 360}},
      {{PixelLayout::Yuy2, 640, 480}, {PixelLayout::Rgb32, 1280, 720}, {160, 0, 960, 720}},
      {{PixelLayout::Rgb32, 101, 75}, {PixelLayout::Nv12, 64, 48}, {0, 0, 64, 48}},
      {{PixelLayout::Rgb32, 1000, 10}, {PixelLayout::Nv12, 64, 48}, {0, 22, 64, 2}},
  };
  for (const Case& c : cases) {
    const FittedRect fit = FitInside(c.source, c.target);
    EXPECT_EQ(fit.x, c.expected.x);
    EXPECT_EQ(fit.y, c.expected.y);
    EXPECT_EQ(fit.width, c.expected.width);
    EXPECT_EQ(fit.height, c.expected.height);
  }
}

TEST(FrameConversion, ScratchOverTheLimitFailsWithTheTargetUntouched) {
  struct Case {
    const char* name;
    const char* from;
    FrameGeometry source;
    const char* to;
    FrameGeometry target;
    size_t scratchLimit;
    bool converts;
  };
  const Case cases[] = {
      {"one routine, no scratch", "yuy2", {PixelLayout::Yuy2, 64, 48}, "rgb32", {PixelLayout::Rgb32, 64, 48}, 0,
       true},
      {"scaled straight into the target", "rgb32", {PixelLayout::Rgb32, 320, 240}, "rgb32",
       {PixelLayout::Rgb32, 160, 120}, 0, true},
      {"YUY2 at another ratio: the area scaler's tables and a band of rows", "yuy2", {PixelLayout::Yuy2, 320, 240},
       "rgb32", {PixelLayout::Rgb32, 128, 96}, 0, false},
      {"YUY2 halved by the box: a band of rows between box and conversion", "yuy2", {PixelLayout::Yuy2, 320, 240},
       "rgb32", {PixelLayout::Rgb32, 160, 120}, 0, false},
      {"the box straight into a YUY2 target", "yuy2", {PixelLayout::Yuy2, 320, 240}, "yuy2",
       {PixelLayout::Yuy2, 160, 120}, 0, true},
      {"two routines through I420", "rgb32", {PixelLayout::Rgb32, 64, 48}, "yuy2", {PixelLayout::Yuy2, 64, 48}, 0,
       false},
      {"a growing RGB24 picture is converted first: one byte short of its RGB32", "rgb24",
       {PixelLayout::Rgb24, 80, 60}, "rgb32", {PixelLayout::Rgb32, 320, 240}, 80 * 60 * 4 - 1, false},
      {"the same with exactly its RGB32", "rgb24", {PixelLayout::Rgb24, 80, 60}, "rgb32",
       {PixelLayout::Rgb32, 320, 240}, 80 * 60 * 4, true},
      {"a growing YUV picture is scaled in its own layout: the scaler's tables and a band, not a frame", "nv12",
       {PixelLayout::Nv12, 80, 60}, "rgb32", {PixelLayout::Rgb32, 320, 240}, 24 * 1024, true},
      {"YUY2 shrunk at any ratio into YUV: the area scaler's tables and a band of rows, not a frame", "yuy2",
       {PixelLayout::Yuy2, 1920, 1080}, "nv12", {PixelLayout::Nv12, 852, 480}, 112 * 1024, true},
      {"1080p through I420 takes a band of rows, not a frame", "rgb32", {PixelLayout::Rgb32, 1920, 1080}, "yuy2",
       {PixelLayout::Yuy2, 1920, 1080}, 64 * 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameConverter converter(c.scratchLimit);
    std::vector<uint8_t> out;
    EXPECT_EQ(ConvertCardInto(converter, c.from, c.source, c.target, out), c.converts);
    if (c.converts) {
      std::vector<uint8_t> rgba;
      ASSERT_TRUE(DecodeFrame(*FindFrameFormat(c.to), c.target.width, c.target.height, out.data(), out.size(), rgba));
      ExpectBlocksInPlace(rgba, c.source, c.target);
    } else {
      EXPECT_EQ(std::count(out.begin(), out.end(), kUntouched), std::ptrdiff_t(out.size()));
    }
  }
}

// One converter keeps the area scaler's plan from frame to frame: a run
// of conversions that goes from one geometry to another and through the
// box and the plain transcode (which write over the scratch the plan lies
// in) gives each frame the bytes a fresh converter gives it.
TEST(FrameConversion, AKeptPlanGivesEachFrameAFreshConvertersBytes) {
  struct Step {
    const char* from;
    FrameGeometry source, target;
  };
  const FrameGeometry yuy2{PixelLayout::Yuy2, 320, 240}, nv12{PixelLayout::Nv12, 320, 240};
  const Step steps[] = {
      {"yuy2", yuy2, {PixelLayout::Rgb32, 128, 96}},  {"yuy2", yuy2, {PixelLayout::Rgb32, 128, 96}},
      {"yuy2", yuy2, {PixelLayout::Rgb32, 160, 120}}, {"yuy2", yuy2, {PixelLayout::Rgb32, 128, 96}},
      {"yuy2", yuy2, {PixelLayout::Nv12, 128, 96}},   {"nv12", nv12, {PixelLayout::Nv12, 128, 96}},
      {"yuy2", yuy2, {PixelLayout::Rgb32, 320, 240}}, {"yuy2", yuy2, {PixelLayout::Rgb32, 128, 96}},
      {"yuy2", yuy2, {PixelLayout::Rgb32, 1000, 700}}, {"yuy2", yuy2, {PixelLayout::Rgb32, 128, 96}},
  };
  FrameConverter kept;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.from) + " into " + std::to_string(step.target.width) + " x " +
                 std::to_string(step.target.height));
    std::vector<uint8_t> fromKept, fromFresh;
    FrameConverter fresh;
    ASSERT_TRUE(ConvertCardInto(kept, step.from, step.source, step.target, fromKept));
    ASSERT_TRUE(ConvertCardInto(fresh, step.from, step.source, step.target, fromFresh));
    EXPECT_TRUE(fromKept == fromFresh);
  }
}

TEST(ScratchBuffer, MemoryThatCannotBeHadIsAFailureNotAnException) {
  ScratchBuffer scratch;
  ASSERT_TRUE(scratch.Reserve(4096));
  ASSERT_NE(scratch.data(), nullptr);
  scratch.data()[4095] = 1;
  // More than any address space holds: the allocator itself refuses it.
  EXPECT_FALSE(scratch.Reserve(std::numeric_limits<size_t>::max() / 2));
  EXPECT_EQ(scratch.data(), nullptr);  // what was held is released too
  EXPECT_TRUE(scratch.Reserve(64));
  EXPECT_NE(scratch.data(), nullptr);
}

}  // namespace
