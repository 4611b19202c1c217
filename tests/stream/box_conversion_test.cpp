// The converter's box-filtered path, from the outside: packed 4:2:2 frames
// shrunk 2:1, 3:2 and 4:3 into every layout, against what libyuv's own
// conversion and box scaling make of them on a table of sizes (odd edges
// included); their luma against an exact box of the source's; and their
// scratch a band of rows whatever the frame's size.
#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pictures/frame_layouts.h"
#include "stream/frame_conversion.h"
#include "tests/stream/conversion_cases.h"
#include "tests/support/block_card.h"

namespace {

using Case = ConversionCase;

// RGBA, top-down, with no detail finer than a hundred pixels and colours
// far from the edges of what YUV holds (where converting before or after
// averaging would clip differently): a bilinear step and a box then agree
// within rounding, so any difference beyond is a fault of placement, order
// or colour. (The box works in 4:2:2 at the scaled size, so its RGB has
// half the chroma detail across that libyuv's, scaled in RGB, keeps.)
std::vector<uint8_t> SmoothPicture(int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4, 255);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(128 + 50 * std::sin(x / 40.0 + y / 50.0));
      p[1] = uint8_t(125 + 65 * std::sin(x / 60.0));
      p[2] = uint8_t(125 + 65 * std::cos(y / 45.0));
    }
  }
  return rgba;
}

FrameGeometry GeometryFor(const char* name, int width, int height) {
  return GeometryOf(*FindFrameFormat(name), width, height);
}

// What libyuv makes of the frame: converted to 32-bit RGB at its own size,
// then box-scaled. RGBA, top-down.
std::vector<uint8_t> LibyuvResult(const char* from, const std::vector<uint8_t>& frame, int sourceWidth,
                                  int sourceHeight, int width, int height) {
  std::vector<uint8_t> full(size_t(sourceWidth) * sourceHeight * 4), scaled(size_t(width) * height * 4);
  const auto convert = std::string(from) == "yuy2" ? libyuv::YUY2ToARGB : libyuv::UYVYToARGB;
  convert(frame.data(), sourceWidth * 2, full.data(), sourceWidth * 4, sourceWidth, sourceHeight);
  libyuv::ARGBScale(full.data(), sourceWidth * 4, sourceWidth, sourceHeight, scaled.data(), width * 4, width, height,
                    libyuv::kFilterBox);
  for (size_t i = 0; i < scaled.size(); i += 4) std::swap(scaled[i], scaled[i + 2]);  // BGRA in memory
  return scaled;
}

// The same, then in the target's layout at equal size as the converter
// writes it, and read back: the target's own rounding on both sides.
std::vector<uint8_t> LibyuvResultIn(const char* to, const char* from, const std::vector<uint8_t>& frame,
                                    int sourceWidth, int sourceHeight, int width, int height) {
  std::vector<uint8_t> rgba = LibyuvResult(from, frame, sourceWidth, sourceHeight, width, height);
  if (std::string(to) == "rgb32") return rgba;
  const std::vector<uint8_t> argb = EncodeFrame(*FindFrameFormat("rgb32"), width, height, rgba);
  const FrameGeometry target = GeometryFor(to, width, height);
  std::vector<uint8_t> out(FrameLayoutBytes(target));
  FrameConverter converter;
  EXPECT_TRUE(converter.Convert(GeometryFor("rgb32", width, height), argb.data(), target, out.data()));
  EXPECT_TRUE(DecodeFrame(*FindFrameFormat(to), width, height, out.data(), out.size(), rgba));
  return rgba;
}

// The converter's result as a client displays it: RGBA, top-down.
std::vector<uint8_t> ConverterResult(const Case& c, const std::vector<uint8_t>& frame) {
  const FrameGeometry target = GeometryFor(c.to, c.width, c.height);
  std::vector<uint8_t> out(FrameLayoutBytes(target)), rgba;
  FrameConverter converter;
  EXPECT_TRUE(converter.Convert(GeometryFor(c.from, c.sourceWidth, c.sourceHeight), frame.data(), target, out.data()));
  EXPECT_TRUE(DecodeFrame(*FindFrameFormat(c.to), c.width, c.height, out.data(), out.size(), rgba));
  return rgba;
}

TEST(BoxConversion, AgreesWithLibyuvOnATableOfSizes) {
  const Case cases[] = {
      {"yuy2", 1920, 1080, "rgb32", 1280, 720}, {"yuy2", 644, 6, "rgb32", 322, 3},
      {"yuy2", 1922, 4, "rgb32", 961, 2},       {"uyvy", 198, 135, "rgb24", 132, 90},
      {"yuy2", 1280, 720, "nv12", 960, 540},    {"uyvy", 640, 480, "uyvy", 320, 240},
      {"yuy2", 20, 8, "rgb32", 15, 6},          {"yuy2", 960, 540, "yuy2", 640, 360},
      {"uyvy", 3840, 2160, "iyuv", 1920, 1080}, {"yuy2", 1920, 1080, "uyvy", 1440, 810},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CaseName(c));
    const std::vector<uint8_t> frame = EncodeFrame(*FindFrameFormat(c.from), c.sourceWidth, c.sourceHeight,
                                                   SmoothPicture(c.sourceWidth, c.sourceHeight));
    const std::vector<uint8_t> ours = ConverterResult(c, frame);
    const std::vector<uint8_t> theirs =
        LibyuvResultIn(c.to, c.from, frame, c.sourceWidth, c.sourceHeight, c.width, c.height);
    ASSERT_EQ(ours.size(), theirs.size());
    double squared = 0;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      if (i % 4 == 3) continue;  // alpha
      const int difference = std::abs(ours[i] - theirs[i]);
      squared += difference * difference;
      worst = std::max(worst, difference);
    }
    // Within rounding: 38 dB and a few levels. A misplaced band, a swapped
    // chroma or a picture a pixel off falls far below.
    EXPECT_GE(Psnr(squared, ours.size() / 4 * 3), 38.0);
    EXPECT_LE(worst, 12);
  }
}

TEST(BoxConversion, BordersAndPlacementHoldAroundTheBoxedPicture) {
  // 1080p shown in a 4:3 mode: 1280 x 720 of it, boxed 3:2, with black above and below.
  for (const char* to : {"rgb32", "yuy2", "nv12"}) {
    SCOPED_TRACE(to);
    const FrameGeometry source{PixelLayout::Yuy2, 1920, 1080};
    const FrameGeometry target = GeometryFor(to, 1280, 960);
    const std::vector<uint8_t> frame = EncodeFrame(*FindFrameFormat("yuy2"), 1920, 1080, RenderBlockCard(1920, 1080));
    std::vector<uint8_t> out(FrameLayoutBytes(target)), rgba;
    FrameConverter converter;
    ASSERT_TRUE(converter.Convert(source, frame.data(), target, out.data()));
    ASSERT_TRUE(DecodeFrame(*FindFrameFormat(to), 1280, 960, out.data(), out.size(), rgba));
    ExpectBlocksInPlace(rgba, source, target);
  }
}

TEST(BoxConversion, LumaIsWithin45DecibelsOfAnExactBox) {
  const Case cases[] = {
      {"yuy2", 1920, 1080, "rgb32", 1280, 720},
      {"yuy2", 1920, 1080, "rgb32", 960, 540},
      {"uyvy", 1280, 720, "rgb32", 960, 540},
      // Ratios no box kernel has, which the area scaler takes.
      {"yuy2", 1920, 1080, "rgb32", 1152, 648},
      {"uyvy", 1280, 720, "rgb32", 1120, 630},
      {"yuy2", 1920, 1080, "rgb32", 640, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CaseName(c));
    const std::vector<uint8_t> frame =
        EncodeFrame(*FindFrameFormat(c.from), c.sourceWidth, c.sourceHeight,
                    ZonePlate(c.sourceWidth, c.sourceHeight, c.sourceWidth, c.sourceHeight));
    const int lumaByte = std::string(c.from) == "yuy2" ? 0 : 1;  // the first byte of a pixel's two
    const auto lumaIn = [&](int px, int py) { return frame[(size_t(py) * c.sourceWidth + px) * 2 + lumaByte]; };
    const std::vector<uint8_t> ours = ConverterResult(c, frame);
    const std::vector<uint8_t> theirs = LibyuvResult(c.from, frame, c.sourceWidth, c.sourceHeight, c.width, c.height);
    const double scale = double(c.sourceWidth) / c.width;
    double oursSquared = 0, theirsSquared = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const double exact = ExactAreaAverage(lumaIn, scale, scale, x, y);
        const size_t at = (size_t(y) * c.width + x) * 4;
        oursSquared += std::pow(LumaOfRgba(&ours[at]) - exact, 2);
        theirsSquared += std::pow(LumaOfRgba(&theirs[at]) - exact, 2);
      }
    }
    const size_t count = size_t(c.width) * c.height;
    std::printf("%d x %d -> %d x %d: luma PSNR against an exact box %.1f dB; libyuv's own %.1f dB\n",
                c.sourceWidth, c.sourceHeight, c.width, c.height, Psnr(oursSquared, count),
                Psnr(theirsSquared, count));
    EXPECT_GE(Psnr(oursSquared, count), 45.0);
  }
}

TEST(BoxConversion, ScratchIsABandOfRowsWhateverTheFrameSize) {
  struct Limited {
    Case c;
    size_t scratchLimit;
  };
  const Limited cases[] = {
      {{"yuy2", 1920, 1080, "rgb32", 1280, 720}, 64 * 1024},
      {{"uyvy", 3840, 2160, "rgb24", 1920, 1080}, 256 * 1024},
      {{"yuy2", 3840, 2160, "yuy2", 1920, 1080}, 0},
  };
  for (const Limited& l : cases) {
    SCOPED_TRACE(std::string(l.c.from) + " -> " + l.c.to + " " + std::to_string(l.c.width));
    const FrameGeometry source = GeometryFor(l.c.from, l.c.sourceWidth, l.c.sourceHeight);
    const FrameGeometry target = GeometryFor(l.c.to, l.c.width, l.c.height);
    const std::vector<uint8_t> frame =
        EncodeFrame(*FindFrameFormat(l.c.from), l.c.sourceWidth, l.c.sourceHeight,
                    RenderBlockCard(l.c.sourceWidth, l.c.sourceHeight));
    std::vector<uint8_t> out(FrameLayoutBytes(target)), rgba;
    FrameConverter converter(l.scratchLimit);
    ASSERT_TRUE(converter.Convert(source, frame.data(), target, out.data()));
    ASSERT_TRUE(DecodeFrame(*FindFrameFormat(l.c.to), l.c.width, l.c.height, out.data(), out.size(), rgba));
    ExpectBlocksInPlace(rgba, source, target);
  }
}

}  // namespace
