// What the conversion tests of this folder share: a case of the table (a
// source format and size into a target format and size) and its name, the
// zone plate that shows aliasing, the luma a client reads from 32-bit RGB,
// an exact area average of a source's luma, and the PSNR of an error sum.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct ConversionCase {
  const char* from;
  int sourceWidth, sourceHeight;
  const char* to;
  int width, height;
};

// "yuy2 1920 x 1080 -> rgb32 640 x 480", for traces and printed figures.
inline std::string CaseName(const ConversionCase& c) {
  return std::string(c.from) + " " + std::to_string(c.sourceWidth) + " x " + std::to_string(c.sourceHeight) +
         " -> " + c.to + " " + std::to_string(c.width) + " x " + std::to_string(c.height);
}

// A grey zone plate `width` x `height`, RGBA: rings that grow finer
// outwards, whose finest (in the corners) are those of one `detailWidth` x
// `detailHeight` in size, half a cycle a pixel when the two sizes are the
// same. A scaler that skips source samples aliases them into false rings.
inline std::vector<uint8_t> ZonePlate(int detailWidth, int detailHeight, int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4, 255);
  const double scale = double(detailWidth) / width;
  const double k = scale * scale * 3.14159265358979 / (2.0 * std::hypot(detailWidth / 2.0, detailHeight / 2.0));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      const uint8_t level = uint8_t(std::lround(128 + 100 * std::cos(k * (dx * dx + dy * dy))));
      std::fill_n(&rgba[(size_t(y) * width + x) * 4], 3, level);
    }
  }
  return rgba;
}

// The luma a client sees in 32-bit RGB (RGBA in memory order), by BT.601 in
// limited range.
inline double LumaOfRgba(const uint8_t* rgba) {
  return 16 + (65.481 * rgba[0] + 128.553 * rgba[1] + 24.966 * rgba[2]) / 255;
}

// The exact average of the source's luma over output pixel (x, y) of a
// picture `sx` x `sy` times smaller, each source pixel weighted by the part
// of it the output pixel covers. `lumaAt(px, py)` reads the source.
template <typename LumaAt>
double ExactAreaAverage(LumaAt lumaAt, double sx, double sy, int x, int y) {
  double sum = 0;
  for (int py = int(y * sy); py < int(std::ceil((y + 1) * sy)); ++py) {
    const double dy = std::min((y + 1) * sy, py + 1.0) - std::max(y * sy, double(py));
    for (int px = int(x * sx); px < int(std::ceil((x + 1) * sx)); ++px) {
      const double dx = std::min((x + 1) * sx, px + 1.0) - std::max(x * sx, double(px));
      sum += lumaAt(px, py) * dx * dy;
    }
  }
  return sum / (sx * sy);
}

// The PSNR, in dB, of `count` samples whose squared errors sum to
// `squaredErrorSum`; 99 for none.
inline double Psnr(double squaredErrorSum, size_t count) {
  return squaredErrorSum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * count / squaredErrorSum);
}
