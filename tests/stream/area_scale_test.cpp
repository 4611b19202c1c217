// The area scaler against a plain reference worked out here in floating
// point: each output sample the exact mean of its box over the source's
// pixels (each pixel carrying its own luma and its chroma sample's
// chroma) when shrinking, and linear interpolation between the nearest
// sample centres when growing. A table of layouts, sizes (odd sides,
// fractional and integer ratios, tiny pictures) and source strides wider
// than their rows; its SSE2 and AVX2 rows against its portable rows, byte for byte,
// in bands that start anywhere.
#include "stream/area_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "stream/area_scale_avx2.h"
#include "stream/area_scale_avx512.h"
#include "stream/area_scale_ssse3.h"

namespace {

struct Case {
  PixelLayout layout;
  int sourceWidth, sourceHeight, width, height;
  int pad;  // bytes past each source row
};

constexpr PixelLayout kYuy2 = PixelLayout::Yuy2, kUyvy = PixelLayout::Uyvy, kNv12 = PixelLayout::Nv12,
                      kIyuv = PixelLayout::Iyuv;

const Case kCases[] = {
    {kYuy2, 1920, 1080, 640, 360, 0},   {kYuy2, 1920, 1080, 320, 180, 64}, {kYuy2, 1920, 1080, 852, 480, 0},
    {kYuy2, 1280, 720, 852, 480, 12},   {kUyvy, 1280, 720, 852, 480, 0},   {kYuy2, 64, 48, 21, 17, 4},
    {kUyvy, 10, 6, 3, 2, 0},            {kYuy2, 200, 100, 199, 99, 8},     {kYuy2, 32, 32, 1, 1, 0},
    {kYuy2, 1280, 720, 1366, 768, 0},   {kUyvy, 18, 10, 41, 23, 4},        {kNv12, 1920, 1080, 640, 360, 0},
    {kNv12, 1920, 1080, 852, 480, 16},  {kNv12, 1280, 720, 852, 480, 0},   {kNv12, 64, 48, 21, 17, 6},
    {kNv12, 200, 100, 199, 99, 0},      {kNv12, 1280, 720, 1366, 768, 0},  {kNv12, 6, 4, 35, 19, 2},
    {kIyuv, 1920, 1080, 320, 180, 0},   {kIyuv, 98, 66, 33, 23, 10},       {kIyuv, 16, 8, 30, 14, 0},
    // More than eight rows a sum (summed in turns) over rows of no whole
    // number of vectors.
    {kYuy2, 1002, 700, 90, 37, 6},      {kNv12, 998, 500, 61, 23, 10},     {kIyuv, 333, 400, 40, 21, 2},
};

std::string NameOf(const Case& c) {
  const char* names[] = {"yuy2", "rgb32", "rgb24", "uyvy", "nv12", "iyuv"};
  return std::string(names[int(c.layout)]) + " " + std::to_string(c.sourceWidth) + " x " +
         std::to_string(c.sourceHeight) + " -> " + std::to_string(c.width) + " x " + std::to_string(c.height) +
         ", " + std::to_string(c.pad) + " bytes past each row";
}

// Where each kind of sample lies in a layout: plane, first byte, bytes apart.
struct Place {
  int plane, offset, stride;
};
struct Layout {
  Place y, u, v;
  bool packed, halfRows;
};
Layout LayoutOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Yuy2: return {{0, 0, 2}, {0, 1, 4}, {0, 3, 4}, true, false};
    case PixelLayout::Uyvy: return {{0, 1, 2}, {0, 0, 4}, {0, 2, 4}, true, false};
    case PixelLayout::Nv12: return {{0, 0, 1}, {1, 0, 2}, {1, 1, 2}, false, true};
    default: return {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, false, true};
  }
}

// A picture's planes in memory of its own, each row `pad` bytes longer
// than it needs (odd planar sides rounded up, as scratch images are).
struct Picture {
  std::vector<uint8_t> bytes;
  ImagePlanes planes;
};
Picture MakePicture(PixelLayout layout, int width, int height, int pad) {
  const ImagePlanes tight = PlanesOf({layout, width, height}, nullptr);
  const int rows[3] = {height, (height + 1) / 2, (height + 1) / 2};
  const bool packed = LayoutOf(layout).packed;
  Picture p;
  size_t size = 0;
  size_t offsets[3] = {};
  for (int plane = 0; plane < 3 && (plane == 0 || tight.stride[plane] != 0); ++plane) {
    p.planes.stride[plane] = tight.stride[plane] + pad;
    offsets[plane] = size;
    size += size_t(p.planes.stride[plane]) * (packed || plane == 0 ? rows[0] : rows[plane]);
  }
  p.bytes.assign(size + 64, 0xCD);
  for (int plane = 0; plane < 3; ++plane) {
    if (p.planes.stride[plane] != 0) p.planes.data[plane] = p.bytes.data() + offsets[plane];
  }
  p.planes.width = width;
  p.planes.height = height;
  return p;
}

uint8_t& SampleAt(const ImagePlanes& planes, const Place& place, int rowOfPlane, int index) {
  return planes.data[place.plane][ptrdiff_t(rowOfPlane) * planes.stride[place.plane] + place.offset +
                                  ptrdiff_t(index) * place.stride];
}

// One kind of sample as a grid of doubles: `columns` x `rows` samples,
// each `span` x `rowSpan` pixels of a `width` x `height` picture.
struct Grid {
  int columns, rows, span, rowSpan, width, height;
  std::vector<double> values;
  double At(int x, int y) const { return values[size_t(y) * columns + x]; }
};

Grid GridOf(const ImagePlanes& planes, const Layout& layout, const Place& place, bool chroma) {
  Grid g;
  g.width = planes.width;
  g.height = planes.height;
  g.span = chroma ? 2 : 1;
  g.rowSpan = chroma && layout.halfRows ? 2 : 1;
  g.columns = (g.width + g.span - 1) / g.span;
  g.rows = (g.height + g.rowSpan - 1) / g.rowSpan;
  for (int y = 0; y < g.rows; ++y) {
    for (int x = 0; x < g.columns; ++x) g.values.push_back(SampleAt(planes, place, y, x));
  }
  return g;
}

// The exact mean over the box [x0, x1) x [y0, y1) of the source's pixels.
double ExactBox(const Grid& g, double x0, double x1, double y0, double y1) {
  double sum = 0, area = 0;
  for (int py = int(std::floor(y0)); py < int(std::ceil(y1)); ++py) {
    const double dy = std::min(y1, py + 1.0) - std::max(y0, double(py));
    for (int px = int(std::floor(x0)); px < int(std::ceil(x1)); ++px) {
      const double dx = std::min(x1, px + 1.0) - std::max(x0, double(px));
      sum += g.At(px / g.span, py / g.rowSpan) * dx * dy;
      area += dx * dy;
    }
  }
  return sum / area;
}

// The source's samples interpolated at output sample (x, y)'s centre.
double Linear(const Grid& g, int columns, int rows, int x, int y) {
  auto axis = [](int k, int samples, int sourceSamples, int& i0, double& f) {
    double at = (k + 0.5) * sourceSamples / samples - 0.5;
    at = std::clamp(at, 0.0, sourceSamples - 1.0);
    i0 = std::min(int(at), sourceSamples - 1);
    f = at - i0;
  };
  int x0, y0;
  double fx, fy;
  axis(x, columns, g.columns, x0, fx);
  axis(y, rows, g.rows, y0, fy);
  const int x1 = std::min(x0 + 1, g.columns - 1), y1 = std::min(y0 + 1, g.rows - 1);
  return (g.At(x0, y0) * (1 - fx) + g.At(x1, y0) * fx) * (1 - fy) + (g.At(x0, y1) * (1 - fx) + g.At(x1, y1) * fx) * fy;
}

// The reference for output sample (x, y) of a kind sampled `span` x
// `rowSpan` pixels, in an output of `width` x `height`.
double Reference(const Grid& g, int width, int height, int x, int y) {
  const int columns = (width + g.span - 1) / g.span, rows = (height + g.rowSpan - 1) / g.rowSpan;
  if (width < g.width && height < g.height) {
    const double sx = double(g.width) / width, sy = double(g.height) / height;
    return ExactBox(g, x * g.span * sx, std::min((x + 1) * g.span, width) * sx, y * g.rowSpan * sy,
                    std::min((y + 1) * g.rowSpan, height) * sy);
  }
  return Linear(g, columns, rows, x, y);
}

struct Error {
  double squared = 0, worst = 0;
  size_t count = 0;
  double Psnr() const { return squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * count / squared); }
};

// The scaled picture of the case, in bands of `bandRows`.
Picture Scaled(const Case& c, const Picture& source, AreaRowPath path, int bandRows) {
  std::vector<uint8_t> scratch(AreaPlanBytes(c.layout, c.sourceWidth, c.sourceHeight, c.width, c.height));
  const AreaPlan plan = MakeAreaPlan(c.layout, c.sourceWidth, c.sourceHeight, c.width, c.height, scratch.data());
  EXPECT_EQ(plan.bytes, scratch.size());  // what a caller places after the plan relies on
  const bool packed = LayoutOf(c.layout).packed;
  Picture out = MakePicture(c.layout, c.width + (packed ? c.width % 2 : 0), c.height, 0);
  out.planes.width = c.width;
  for (int row = 0; row < c.height; row += bandRows) {
    const int rows = std::min(bandRows, c.height - row);
    AreaScaleRows(plan, source.planes, row, CropPlanes(out.planes, c.layout, 0, row, c.width, rows), path);
  }
  return out;
}

Picture RandomSource(const Case& c, unsigned seed) {
  Picture source = MakePicture(c.layout, c.sourceWidth, c.sourceHeight, c.pad);
  std::mt19937 random(seed);
  for (uint8_t& byte : source.bytes) byte = uint8_t(random());
  return source;
}

TEST(AreaScale, EverySampleIsNearTheExactAreaMeanOrTheLinearOne) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(NameOf(c));
    const Picture source = RandomSource(c, 3);
    const Picture out = Scaled(c, source, AreaRowPath::kFastest, c.height);
    const Layout layout = LayoutOf(c.layout);
    Error errors[3];
    const Place places[3] = {layout.y, layout.u, layout.v};
    for (int kind = 0; kind < 3; ++kind) {
      const Grid in = GridOf(source.planes, layout, places[kind], kind > 0);
      const int columns = (c.width + in.span - 1) / in.span, rows = (c.height + in.rowSpan - 1) / in.rowSpan;
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
          const double error = SampleAt(out.planes, places[kind], y, x) - Reference(in, c.width, c.height, x, y);
          errors[kind].squared += error * error;
          errors[kind].worst = std::max(errors[kind].worst, std::abs(error));
          ++errors[kind].count;
        }
      }
    }
    // A packed row of an odd width ends in a whole pair: its last luma repeated.
    if (layout.packed && c.width % 2 != 0) {
      for (int y = 0; y < c.height; ++y) {
        EXPECT_EQ(SampleAt(out.planes, layout.y, y, c.width), SampleAt(out.planes, layout.y, y, c.width - 1));
      }
    }
    // Random bytes are the hardest picture for whole-number weights: every
    // neighbour differs by up to the full range. The luma's goal is 45 dB.
    EXPECT_GE(errors[0].Psnr(), 45.0);
    EXPECT_GE(errors[1].Psnr(), 45.0);
    EXPECT_GE(errors[2].Psnr(), 45.0);
    EXPECT_LE(std::max({errors[0].worst, errors[1].worst, errors[2].worst}), 2.5);
  }
}

TEST(AreaScale, FlatAreasKeepTheirValueExactly) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(NameOf(c));
    Picture source = RandomSource(c, 5);
    const Layout layout = LayoutOf(c.layout);
    const Place places[3] = {layout.y, layout.u, layout.v};
    const uint8_t levels[3] = {235, 16, 255};
    for (int kind = 0; kind < 3; ++kind) {
      const Grid g = GridOf(source.planes, layout, places[kind], kind > 0);
      for (int y = 0; y < g.rows; ++y) {
        for (int x = 0; x < g.columns; ++x) SampleAt(source.planes, places[kind], y, x) = levels[kind];
      }
    }
    const Picture out = Scaled(c, source, AreaRowPath::kFastest, 16);
    for (int kind = 0; kind < 3; ++kind) {
      const int span = kind > 0 ? 2 : 1, rowSpan = kind > 0 && layout.halfRows ? 2 : 1;
      int wrong = 0;
      for (int y = 0; y < (c.height + rowSpan - 1) / rowSpan; ++y) {
        for (int x = 0; x < (c.width + span - 1) / span; ++x) wrong += SampleAt(out.planes, places[kind], y, x) != levels[kind];
      }
      EXPECT_EQ(wrong, 0) << "kind " << kind;
    }
  }
}

// The SSE2 rows alone, with the SSSE3 gathers across, with the AVX2 rows
// and with the AVX-512 ones too, where this CPU has them (else each falls
// back to the one before, which the log says).
TEST(AreaScale, VectorRowsGiveThePortableRowsBytesInAnyBands) {
  std::printf("SSSE3 rows: %s; AVX2 rows: %s; AVX-512 rows: %s\n", AreaScaleUsesSsse3() ? "yes" : "no",
              AreaScaleUsesAvx2() ? "yes" : "no", AreaScaleUsesAvx512() ? "yes" : "no");
  for (const Case& c : kCases) {
    SCOPED_TRACE(NameOf(c));
    const Picture source = RandomSource(c, 9);
    const Picture portable = Scaled(c, source, AreaRowPath::kPortable, c.height);
    EXPECT_TRUE(portable.bytes == Scaled(c, source, AreaRowPath::kSse2, 6).bytes) << "SSE2";
    EXPECT_TRUE(portable.bytes == Scaled(c, source, AreaRowPath::kSsse3, 6).bytes) << "SSSE3";
    EXPECT_TRUE(portable.bytes == Scaled(c, source, AreaRowPath::kAvx2, 6).bytes) << "AVX2";
    EXPECT_TRUE(portable.bytes == Scaled(c, source, AreaRowPath::kFastest, 6).bytes) << "fastest";
  }
}

}  // namespace
