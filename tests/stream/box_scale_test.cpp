// The box filter's rows against an exact box worked out here in floating
// point, sample by sample, on a table of ratios and sizes (odd heights, odd
// numbers of pixel pairs, rows that end mid-step), in both byte orders;
// and its SSSE3 rows against its portable rows, byte for byte.
#include "stream/box_scale.h"

#include <gtest/gtest.h>
#include <libyuv/cpu_id.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Case {
  int n, m;  // N source pixels and rows become M
  int sourceWidth, sourceHeight;
};

const Case kCases[] = {
    {2, 1, 8, 2},       {2, 1, 644, 6},     {2, 1, 1922, 4},  {2, 1, 1920, 1080}, {3, 2, 6, 3},
    {3, 2, 198, 135},   {3, 2, 30, 12},     {3, 2, 1920, 1080}, {4, 3, 8, 4},     {4, 3, 20, 8},
    {4, 3, 200, 40},    {4, 3, 1280, 720},
};

const PixelLayout kLayouts[] = {PixelLayout::Yuy2, PixelLayout::Uyvy};


// Each case in each byte order, with its scaled size and its kernel.
struct Scaling {
  Case c;
  PixelLayout layout;
  int width, height;
  const BoxKernel* kernel;
  std::string name;
};

std::vector<Scaling> EveryScaling() {
  std::vector<Scaling> all;
  for (const Case& c : kCases) {
    for (PixelLayout layout : kLayouts) {
      const int width = c.sourceWidth * c.m / c.n, height = c.sourceHeight * c.m / c.n;
      const std::string name = std::string(layout == PixelLayout::Yuy2 ? "yuy2 " : "uyvy ") + std::to_string(c.n) +
                               ":" + std::to_string(c.m) + " from " + std::to_string(c.sourceWidth) + " x " +
                               std::to_string(c.sourceHeight);
      all.push_back({c, layout, width, height, FindBoxKernel(layout, c.sourceWidth, c.sourceHeight, width, height),
                     name});
    }
  }
  return all;
}

// Scaled rows of whole pixel pairs, as the kernel writes them.
size_t PairRowBytes(int width) { return size_t(width + 1) / 2 * 4; }
ImagePlanes ScaledPlanes(PixelLayout layout, int width, int height, std::vector<uint8_t>& bytes) {
  bytes.assign(PairRowBytes(width) * height, 0);
  ImagePlanes planes = PlanesOf({layout, width + width % 2, height}, bytes.data());
  planes.width = width;
  return planes;
}

std::vector<uint8_t> RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = uint8_t(random());
  return bytes;
}

// Where a sample sits in a pixel pair's four bytes.
struct PackedOrder {
  int luma[2], u, v;
};
PackedOrder OrderOf(PixelLayout layout) {
  return layout == PixelLayout::Yuy2 ? PackedOrder{{0, 2}, 1, 3} : PackedOrder{{1, 3}, 0, 2};
}

// A packed picture as three full planes, each pixel carrying its pair's chroma.
struct Planes444 {
  int width, height;
  std::vector<double> y, u, v;
};

Planes444 Unpack(PixelLayout layout, const uint8_t* bytes, int width, int height) {
  const PackedOrder order = OrderOf(layout);
  Planes444 p{width, height, {}, {}, {}};
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* pair = bytes + (size_t(row) * width + x / 2 * 2) * 2;
      p.y.push_back(pair[order.luma[x % 2]]);
      p.u.push_back(pair[order.u]);
      p.v.push_back(pair[order.v]);
    }
  }
  return p;
}

// The area-weighted mean of `plane` over the box [x0, x1) x [y0, y1).
double ExactBox(const std::vector<double>& plane, int width, double x0, double x1, double y0, double y1) {
  double sum = 0, area = 0;
  for (int row = int(std::floor(y0)); row < int(std::ceil(y1)); ++row) {
    const double dy = std::min(y1, row + 1.0) - std::max(y0, double(row));
    for (int x = int(std::floor(x0)); x < int(std::ceil(x1)); ++x) {
      const double dx = std::min(x1, x + 1.0) - std::max(x0, double(x));
      sum += plane[size_t(row) * width + x] * dx * dy;
      area += dx * dy;
    }
  }
  return sum / area;
}

// A source of random bytes for the scaling, and its planes.
struct Source {
  std::vector<uint8_t> bytes;
  ImagePlanes planes;
};
Source RandomSource(const Scaling& s, unsigned seed) {
  Source source{RandomBytes(RowBytes(s.layout, s.c.sourceWidth) * s.c.sourceHeight, seed), {}};
  source.planes = PlanesOf({s.layout, s.c.sourceWidth, s.c.sourceHeight}, source.bytes.data());
  return source;
}

TEST(BoxScale, EverySampleIsTheExactBoxRoundedToNearest) {
  for (const Scaling& s : EveryScaling()) {
    SCOPED_TRACE(s.name);
    ASSERT_NE(s.kernel, nullptr);
    const Source source = RandomSource(s, 7);
    std::vector<uint8_t> out;
    BoxScaleRows(*s.kernel, source.planes, 0, ScaledPlanes(s.layout, s.width, s.height, out));

    const Planes444 planes = Unpack(s.layout, source.bytes.data(), s.c.sourceWidth, s.c.sourceHeight);
    const double scale = double(s.c.n) / s.c.m;
    const PackedOrder order = OrderOf(s.layout);
    double worst = 0;
    for (int row = 0; row < s.height && worst <= 0.5; ++row) {
      const double y0 = row * scale, y1 = (row + 1) * scale;
      const uint8_t* line = out.data() + PairRowBytes(s.width) * row;
      for (int x = 0; x < s.width; ++x) {
        const double luma = ExactBox(planes.y, planes.width, x * scale, (x + 1) * scale, y0, y1);
        worst = std::max(worst, std::abs(line[x / 2 * 4 + order.luma[x % 2]] - luma));
      }
      // A pair's chroma is the mean over the pixels of it that show.
      for (int pair = 0; 2 * pair < s.width; ++pair) {
        const double x0 = 2 * pair * scale, x1 = std::min(2 * pair + 2, s.width) * scale;
        const double u = ExactBox(planes.u, planes.width, x0, x1, y0, y1);
        const double v = ExactBox(planes.v, planes.width, x0, x1, y0, y1);
        worst = std::max({worst, std::abs(line[pair * 4 + order.u] - u), std::abs(line[pair * 4 + order.v] - v)});
      }
    }
    EXPECT_LE(worst, 0.5 + 1e-9);
  }
}

TEST(BoxScale, Ssse3RowsGiveThePortableRowsBytesInAnyBands) {
  // Under Wine the host's CPU is the one that runs: any x86-64 one made
  // since 2006 has SSSE3, so this compares two paths, not one with itself.
  ASSERT_TRUE(BoxScaleUsesSsse3());
  for (const Scaling& s : EveryScaling()) {
    SCOPED_TRACE(s.name);
    ASSERT_NE(s.kernel, nullptr);
    const Source source = RandomSource(s, 11);
    std::vector<uint8_t> portable, fastest;
    BoxScaleRows(*s.kernel, source.planes, 0, ScaledPlanes(s.layout, s.width, s.height, portable),
                 BoxRowPath::kPortable);
    const ImagePlanes fastestOut = ScaledPlanes(s.layout, s.width, s.height, fastest);
    // Bands of 7 rows start anywhere within the kernel's groups of rows.
    for (int row = 0; row < s.height; row += 7) {
      const int rows = std::min(7, s.height - row);
      BoxScaleRows(*s.kernel, source.planes, row, CropPlanes(fastestOut, s.layout, 0, row, s.width, rows),
                   BoxRowPath::kFastest);
    }
    EXPECT_TRUE(portable == fastest);
  }
}

TEST(BoxScale, ACpuWithoutSsse3TakesThePortableRowsAndTheSameBytes) {
  // As libyuv's detection reports a CPU without SSSE3, which the 32-bit
  // build must still run on.
  const FrameGeometry source{PixelLayout::Yuy2, 1920, 1080}, target{PixelLayout::Yuy2, 1280, 720};
  std::vector<uint8_t> frame = RandomBytes(FrameLayoutBytes(source), 5);
  const BoxKernel* kernel = FindBoxKernel(PixelLayout::Yuy2, 1920, 1080, 1280, 720);
  ASSERT_NE(kernel, nullptr);
  std::vector<uint8_t> withSsse3(FrameLayoutBytes(target)), without(withSsse3.size());
  BoxScaleRows(*kernel, PlanesOf(source, frame.data()), 0, PlanesOf(target, withSsse3.data()));
  libyuv::MaskCpuFlags(~libyuv::kCpuHasSSSE3);
  const bool usedSsse3 = BoxScaleUsesSsse3();
  BoxScaleRows(*kernel, PlanesOf(source, frame.data()), 0, PlanesOf(target, without.data()));
  libyuv::MaskCpuFlags(-1);
  EXPECT_FALSE(usedSsse3);
  EXPECT_TRUE(withSsse3 == without);
}

TEST(BoxScale, OnlyItsOwnRatiosAndLayoutsFindAKernel) {
  struct Lookup {
    PixelLayout layout;
    int sourceWidth, sourceHeight, width, height;
    bool found;
  };
  const Lookup lookups[] = {
      {PixelLayout::Yuy2, 1920, 1080, 1280, 720, true},   {PixelLayout::Uyvy, 3840, 2160, 1920, 1080, true},
      {PixelLayout::Yuy2, 1280, 720, 960, 540, true},     {PixelLayout::Yuy2, 1920, 1080, 1920, 1080, false},
      {PixelLayout::Yuy2, 1920, 1080, 640, 360, false},   {PixelLayout::Yuy2, 1920, 1080, 1280, 540, false},
      {PixelLayout::Yuy2, 1280, 720, 1920, 1080, false},  {PixelLayout::Nv12, 1920, 1080, 960, 540, false},
      {PixelLayout::Rgb32, 1920, 1080, 1280, 720, false}, {PixelLayout::Yuy2, 1922, 1080, 1281, 720, false},
  };
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(std::to_string(l.sourceWidth) + " x " + std::to_string(l.sourceHeight) + " -> " +
                 std::to_string(l.width) + " x " + std::to_string(l.height));
    EXPECT_EQ(FindBoxKernel(l.layout, l.sourceWidth, l.sourceHeight, l.width, l.height) != nullptr, l.found);
  }
}

}  // namespace
