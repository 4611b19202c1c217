// A picture placed into a buffer whose rows are wider than it, at an
// offset: every plane's rows land at the buffer's stride, the right way
// up, and nothing outside the picture's rectangle is touched. The offsets
// are worked out here from how DirectShow lays the layouts out, not from
// the code under test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "stream/picture_placement.h"
#include "tools/producer/test_pattern.h"

namespace {

constexpr uint8_t kUntouched = 0xEE;

// One plane of a frame: where it starts, its stride, how many bytes and
// rows of it belong to a picture of `width` x `rows` at (x, y) in pixels.
struct PlaneSpan {
  size_t start;
  size_t stride;
  size_t rowBytes;   // of the picture's part
  size_t rows;
  size_t firstByte;  // of the picture's part in its first row
  size_t firstRow;   // display row of the picture's part
  bool bottomUp;
  size_t planeRows;  // rows of the whole plane
};

size_t Rgb(size_t width, size_t bits) { return (width * bits + 31) / 32 * 4; }

std::vector<PlaneSpan> Spans(PixelLayout layout, size_t width, size_t height, bool bottomUp, size_t x, size_t y,
                             size_t w, size_t h) {
  switch (layout) {
    case PixelLayout::Yuy2:
    case PixelLayout::Uyvy:
      return {{0, width * 2, w * 2, h, x * 2, y, false, height}};
    case PixelLayout::Rgb24:
      return {{0, Rgb(width, 24), w * 3, h, x * 3, y, bottomUp, height}};
    case PixelLayout::Rgb32:
      return {{0, width * 4, w * 4, h, x * 4, y, bottomUp, height}};
    case PixelLayout::Nv12:
      return {{0, width, w, h, x, y, false, height}, {width * height, width, w, h / 2, x, y / 2, false, height / 2}};
    case PixelLayout::Iyuv: {
      const size_t quarter = (width / 2) * (height / 2);
      return {{0, width, w, h, x, y, false, height},
              {width * height, width / 2, w / 2, h / 2, x / 2, y / 2, false, height / 2},
              {width * height + quarter, width / 2, w / 2, h / 2, x / 2, y / 2, false, height / 2}};
    }
    default:
      return {};
  }
}

// Where display row `row` of a plane lies in memory.
size_t RowStart(const PlaneSpan& plane, size_t row) {
  const size_t stored = plane.bottomUp ? plane.planeRows - 1 - row : row;
  return plane.start + stored * plane.stride;
}

TEST(PicturePlacementTest, EveryPlanesRowsLandAtTheBuffersStrideInsideTheRectangle) {
  struct Case {
    const char* name;
    PixelLayout layout;
    int32_t bufferWidth, bufferHeight;
    RECT target;
  };
  const Case cases[] = {
      {"YUY2 640 in rows of 704", PixelLayout::Yuy2, 704, 480, {0, 0, 640, 480}},
      {"UYVY at an offset", PixelLayout::Uyvy, 720, 486, {40, 3, 680, 483}},
      {"NV12 in rows of 1024", PixelLayout::Nv12, 1024, 480, {0, 0, 640, 480}},
      {"NV12 at an even offset", PixelLayout::Nv12, 800, 600, {80, 60, 720, 540}},
      {"IYUV in rows of 768", PixelLayout::Iyuv, 768, 480, {64, 0, 704, 480}},
      {"bottom-up RGB24 of padded rows", PixelLayout::Rgb24, 1022, 480, {1, 0, 1001, 480}},
      {"bottom-up RGB32 at an offset", PixelLayout::Rgb32, 800, 600, {10, 20, 650, 500}},
      {"top-down RGB32 at an offset", PixelLayout::Rgb32, 800, -600, {10, 20, 650, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t w = c.target.right - c.target.left, h = c.target.bottom - c.target.top;
    const bool bottomUp = (c.layout == PixelLayout::Rgb24 || c.layout == PixelLayout::Rgb32) && c.bufferHeight > 0;
    PictureInBuffer where{{c.layout, c.bufferWidth, c.bufferHeight}, {c.layout, w, c.bufferHeight < 0 ? -h : h},
                          c.target.left, c.target.top};
    std::vector<uint8_t> picture(FrameLayoutBytes(where.picture));
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = PatternByte(i, 5);
    std::vector<uint8_t> buffer(FrameLayoutBytes(where.buffer), kUntouched);
    ASSERT_TRUE(PlacePicture(where, picture.data(), buffer.data()));

    const size_t rows = size_t(std::abs(c.bufferHeight));
    const std::vector<PlaneSpan> from = Spans(c.layout, size_t(w), size_t(h), bottomUp, 0, 0, size_t(w), size_t(h));
    const std::vector<PlaneSpan> to = Spans(c.layout, size_t(c.bufferWidth), rows, bottomUp, size_t(c.target.left),
                                            size_t(c.target.top), size_t(w), size_t(h));
    ASSERT_EQ(from.size(), to.size());
    size_t expectedTouched = 0, touched = 0;
    std::vector<bool> inside(buffer.size(), false);
    for (size_t p = 0; p < to.size(); ++p) {
      SCOPED_TRACE(p);
      for (size_t row = 0; row < to[p].rows; ++row) {
        const uint8_t* source = picture.data() + RowStart(from[p], row);
        const size_t at = RowStart(to[p], to[p].firstRow + row) + to[p].firstByte;
        ASSERT_LE(at + to[p].rowBytes, buffer.size());
        for (size_t i = 0; i < to[p].rowBytes; ++i) inside[at + i] = true;
        if (std::memcmp(buffer.data() + at, source, to[p].rowBytes) != 0) {
          ADD_FAILURE() << "plane row " << row << " is not the picture's";
          break;
        }
      }
      expectedTouched += to[p].rows * to[p].rowBytes;
    }
    for (size_t i = 0; i < buffer.size(); ++i) {
      if (inside[i]) ++touched;
      else if (buffer[i] != kUntouched) {
        ADD_FAILURE() << "byte " << i << " outside the picture was written";
        break;
      }
    }
    EXPECT_EQ(touched, expectedTouched);
  }
}

}  // namespace
