// Pictures the application's tests send and look for: four flat blocks of
// different colours, so that a mirrored, scaled or converted picture is
// still told apart at the blocks' centres, and a comparison there that
// allows for YUV and JPEG rounding.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "producer_app/sources/video_frame.h"

namespace test_pictures {

struct Rgb {
  uint8_t r, g, b;
};

// Top left, top right, bottom left, bottom right.
inline constexpr Rgb kBlocks[4] = {{200, 40, 40}, {40, 180, 60}, {50, 60, 210}, {230, 220, 60}};

inline Rgb BlockAt(int x, int y, int width, int height, bool mirrored = false) {
  bool right = x >= width / 2;
  if (mirrored) right = !right;
  return kBlocks[(y >= height / 2 ? 2 : 0) + (right ? 1 : 0)];
}

// Top-down RGBA, as lodepng and the tools' layouts take it.
inline std::vector<uint8_t> BlocksRgba(int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = BlockAt(x, y, width, height);
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
    }
  }
  return rgba;
}

inline producer_app::VideoFrame BlocksFrame(int width, int height) {
  producer_app::VideoFrame frame;
  frame.Resize(width, height);
  const std::vector<uint8_t> rgba = BlocksRgba(width, height);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    frame.bgrx[i] = rgba[i + 2], frame.bgrx[i + 1] = rgba[i + 1], frame.bgrx[i + 2] = rgba[i], frame.bgrx[i + 3] = 255;
  }
  frame.sequence = 1;
  return frame;
}

// Empty when each block's centre region (the middle half of each block)
// is within `tolerance` of the block's colour in every channel; otherwise
// words for the first pixel that is not. `rgba` is top-down RGBA.
inline std::string CompareBlocks(const std::vector<uint8_t>& rgba, int width, int height, bool mirrored,
                                 int tolerance = 12) {
  if (rgba.size() < size_t(width) * height * 4) return "the picture has too few bytes";
  for (int by = 0; by < 2; ++by) {
    for (int bx = 0; bx < 2; ++bx) {
      const int x0 = bx * width / 2 + width / 8, x1 = bx * width / 2 + 3 * width / 8;
      const int y0 = by * height / 2 + height / 8, y1 = by * height / 2 + 3 * height / 8;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const Rgb want = BlockAt(x, y, width, height, mirrored);
          const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
          if (std::abs(p[0] - want.r) > tolerance || std::abs(p[1] - want.g) > tolerance ||
              std::abs(p[2] - want.b) > tolerance) {
            return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(p[0]) + " " +
                   std::to_string(p[1]) + " " + std::to_string(p[2]) + ", not " + std::to_string(want.r) + " " +
                   std::to_string(want.g) + " " + std::to_string(want.b);
          }
        }
      }
    }
  }
  return "";
}

// The same for a top-down BGRX picture (the application's own frames).
inline std::string CompareBlocks(const producer_app::VideoFrame& frame, bool mirrored, int tolerance = 12) {
  std::vector<uint8_t> rgba(frame.bgrx.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    rgba[i] = frame.bgrx[i + 2], rgba[i + 1] = frame.bgrx[i + 1], rgba[i + 2] = frame.bgrx[i], rgba[i + 3] = 255;
  }
  return CompareBlocks(rgba, frame.width, frame.height, mirrored, tolerance);
}

}  // namespace test_pictures
