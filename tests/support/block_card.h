// A picture of eight flat colour blocks, four across and two down, each
// colour different, so that a converted copy shows at a glance whether it
// is upright, not mirrored, in the right place and the right colours.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "stream/frame_conversion.h"

struct Rgb {
  int r, g, b;
};

inline constexpr Rgb kBlockColours[8] = {
    {200, 40, 40},  {40, 200, 40},  {40, 40, 200},   {220, 220, 220},  // top row
    {200, 200, 40}, {40, 200, 200}, {200, 40, 200}, {110, 110, 110},  // bottom row
};

// Top-down RGBA, 4 bytes a pixel.
inline std::vector<uint8_t> RenderBlockCard(int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb& c = kBlockColours[(y * 2 / height) * 4 + x * 4 / width];
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(c.r);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.b);
      p[3] = 255;
    }
  }
  return rgba;
}

inline Rgb PixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y) {
  const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  return {p[0], p[1], p[2]};
}

inline int ColourDistance(const Rgb& a, const Rgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Checks a decoded picture (top-down RGBA of the target's size) for the card
// converted from `source`: each block's centre where the fitted picture puts
// it, in its colour within `tolerance`, and black borders around it.
inline void ExpectBlocksInPlace(const std::vector<uint8_t>& rgba, const FrameGeometry& source,
                                const FrameGeometry& target, int tolerance = 8) {
  ASSERT_EQ(rgba.size(), size_t(target.width) * std::abs(target.height) * 4);
  const FittedRect fit = FitInside(source, target);
  for (int block = 0; block < 8; ++block) {
    const int x = fit.x + (block % 4 * 2 + 1) * fit.width / 8;
    const int y = fit.y + (block / 4 * 2 + 1) * fit.height / 4;
    const Rgb seen = PixelAt(rgba, target.width, x, y);
    EXPECT_LE(ColourDistance(seen, kBlockColours[block]), tolerance)
        << "block " << block << " at " << x << "," << y << " is " << seen.r << " " << seen.g << " " << seen.b;
  }
  const int height = std::abs(target.height);
  const Rgb black{0, 0, 0};
  if (fit.x > 0) {
    EXPECT_LE(ColourDistance(PixelAt(rgba, target.width, 0, height / 2), black), 2) << "left border";
    EXPECT_LE(ColourDistance(PixelAt(rgba, target.width, target.width - 1, height / 2), black), 2) << "right";
  }
  if (fit.y > 0) {
    EXPECT_LE(ColourDistance(PixelAt(rgba, target.width, target.width / 2, 0), black), 2) << "top border";
    EXPECT_LE(ColourDistance(PixelAt(rgba, target.width, target.width / 2, height - 1), black), 2) << "bottom";
  }
}
