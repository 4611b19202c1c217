// Conversion and scaling between every pair of uncompressed layouts, checked
// against the tools' own hand-written BT.601 layouts: each block of a
// colour card must land where it belongs, the right way up and round, in
// its colour within a few levels, with black borders where the aspects
// differ.
#include "stream/frame_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/block_card.h"
#include "tools/common/frame_layouts.h"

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

// The target's picture, decoded the way a client reads it: top row first.
std::vector<uint8_t> ConvertCard(const char* from, const FrameGeometry& source, const char* to,
                                 const FrameGeometry& target) {
  const FrameFormat& sourceFormat = *FindFrameFormat(from);
  const FrameFormat& targetFormat = *FindFrameFormat(to);
  const std::vector<uint8_t> frame =
      EncodeFrame(sourceFormat, source.width, source.height, RenderBlockCard(source.width, std::abs(source.height)));
  std::vector<uint8_t> out(FrameLayoutBytes(target) + 64, 0xEE);
  FrameConverter converter;
  converter.Convert(source, frame.data(), target, out.data());
  for (size_t i = FrameLayoutBytes(target); i < out.size(); ++i) {
    EXPECT_EQ(out[i], 0xEE) << "wrote past the frame at " << i;
  }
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

}  // namespace
