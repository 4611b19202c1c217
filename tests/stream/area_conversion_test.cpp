// The converter's area-averaged path from the outside: YUV frames shrunk at
// ratios no box kernel has (3:1, 6:1, fractional, odd target sizes, black
// borders) into every kind of target, their luma as a client reads it
// against an exact area average of the source's luma worked out here; and
// grown, against linear interpolation between the source's pixel centres.
// The goal is 45 dB in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pictures/frame_layouts.h"
#include "stream/frame_conversion.h"
#include "tests/stream/conversion_cases.h"

namespace {

using Case = ConversionCase;

// The luma of pixel (x, y) of a YUV frame in its own bytes.
uint8_t LumaIn(const std::string& format, const std::vector<uint8_t>& frame, int width, int x, int y) {
  if (format == "yuy2") return frame[(size_t(y) * width + x) * 2];
  if (format == "uyvy") return frame[(size_t(y) * width + x) * 2 + 1];
  return frame[size_t(y) * width + x];  // NV12 and IYUV: the first plane
}

// The luma a client sees in the target at (x, y): its own for YUV, from
// 32-bit RGB by BT.601 in limited range for RGB.
double LumaOut(const std::string& format, const std::vector<uint8_t>& out, const std::vector<uint8_t>& rgba,
               int width, int x, int y) {
  if (format == "rgb32" || format == "rgb24") return LumaOfRgba(&rgba[(size_t(y) * width + x) * 4]);
  return LumaIn(format, out, width, x, y);
}

// The PSNR of the luma a client reads from case `c`'s conversion of a zone
// plate whose finest rings are those of a picture `detail` times smaller
// than the source, against `reference(frame, sx, sy, x, y)`: the luma due
// at pixel (x, y) of the picture placed in the target, `sx` x `sy` times
// smaller than the source `frame`. 0 when the conversion fails.
template <typename Reference>
double LumaPsnr(const Case& c, int detail, Reference reference) {
  const FrameGeometry source = GeometryOf(*FindFrameFormat(c.from), c.sourceWidth, c.sourceHeight);
  const FrameGeometry target = GeometryOf(*FindFrameFormat(c.to), c.width, c.height);
  const std::vector<uint8_t> frame =
      EncodeFrame(*FindFrameFormat(c.from), c.sourceWidth, c.sourceHeight,
                  ZonePlate(c.sourceWidth / detail, c.sourceHeight / detail, c.sourceWidth, c.sourceHeight));
  std::vector<uint8_t> out(FrameLayoutBytes(target)), rgba;
  FrameConverter converter;
  if (!converter.Convert(source, frame.data(), target, out.data()) ||
      !DecodeFrame(*FindFrameFormat(c.to), c.width, c.height, out.data(), out.size(), rgba)) {
    ADD_FAILURE() << "not converted";
    return 0;
  }
  const FittedRect fit = FitInside(source, target);
  const double sx = double(c.sourceWidth) / fit.width, sy = double(c.sourceHeight) / fit.height;
  double squared = 0;
  for (int y = 0; y < fit.height; ++y) {
    for (int x = 0; x < fit.width; ++x) {
      const double error = LumaOut(c.to, out, rgba, c.width, fit.x + x, fit.y + y) - reference(frame, sx, sy, x, y);
      squared += error * error;
    }
  }
  return Psnr(squared, size_t(fit.width) * fit.height);
}

TEST(AreaConversion, LumaIsWithin45DecibelsOfAnExactAreaAverage) {
  const Case cases[] = {
      {"yuy2", 1920, 1080, "rgb32", 640, 480}, {"yuy2", 1920, 1080, "yuy2", 320, 240},
      {"nv12", 1920, 1080, "rgb32", 854, 480}, {"nv12", 1920, 1080, "nv12", 640, 480},
      {"uyvy", 1280, 720, "iyuv", 852, 480},   {"iyuv", 1280, 720, "yuy2", 854, 480},
      {"yuy2", 1280, 720, "rgb24", 641, 361},  {"nv12", 640, 480, "uyvy", 202, 150},
      {"yuy2", 1920, 1080, "nv12", 1600, 900}, {"iyuv", 320, 240, "rgb32", 319, 239},
  };
  for (const Case& c : cases) {
    const std::string name = CaseName(c);
    SCOPED_TRACE(name);
    // Rings up to the finest the source holds.
    const double psnr = LumaPsnr(c, 1, [&](const std::vector<uint8_t>& frame, double sx, double sy, int x, int y) {
      const auto lumaAt = [&](int px, int py) { return LumaIn(c.from, frame, c.sourceWidth, px, py); };
      return ExactAreaAverage(lumaAt, sx, sy, x, y);
    });
    std::printf("%s: luma PSNR against an exact area average %.1f dB\n", name.c_str(), psnr);
    EXPECT_GE(psnr, 45.0);
  }
}

// The source's luma interpolated linearly at the centre of output pixel
// (x, y) of a picture `sx` x `sy` times smaller.
double LinearLuma(const Case& c, const std::vector<uint8_t>& frame, double sx, double sy, int x, int y) {
  auto axis = [](int k, double scale, int sourceSide, int& i0, int& i1, double& f) {
    const double at = std::clamp((k + 0.5) * scale - 0.5, 0.0, sourceSide - 1.0);
    i0 = int(at);
    i1 = std::min(i0 + 1, sourceSide - 1);
    f = at - i0;
  };
  int x0, x1, y0, y1;
  double fx, fy;
  axis(x, sx, c.sourceWidth, x0, x1, fx);
  axis(y, sy, c.sourceHeight, y0, y1, fy);
  auto at = [&](int px, int py) { return double(LumaIn(c.from, frame, c.sourceWidth, px, py)); };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

TEST(AreaConversion, GrowingIsWithin45DecibelsOfLinearInterpolation) {
  const Case cases[] = {
      {"yuy2", 1280, 720, "rgb32", 1366, 768}, {"yuy2", 1280, 720, "yuy2", 1366, 768},
      {"nv12", 1280, 720, "nv12", 1366, 768},  {"uyvy", 640, 480, "iyuv", 1024, 768},
      {"iyuv", 320, 240, "rgb24", 641, 481},
  };
  for (const Case& c : cases) {
    const std::string name = CaseName(c);
    SCOPED_TRACE(name);
    // Rings no finer than a few pixels: growing keeps what the source has.
    const double psnr = LumaPsnr(c, 4, [&](const std::vector<uint8_t>& frame, double sx, double sy, int x, int y) {
      return LinearLuma(c, frame, sx, sy, x, y);
    });
    std::printf("%s: luma PSNR against linear interpolation %.1f dB\n", name.c_str(), psnr);
    EXPECT_GE(psnr, 45.0);
  }
}

}  // namespace
