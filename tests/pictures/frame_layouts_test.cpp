// The tools' hand-written pixel layouts agree with the camera's byte count
// for every format and size, odd 4:2:0 scratch sizes included, and give
// back the picture they were given, to its last column and row.
#include "pictures/frame_layouts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Flat 2 x 2 blocks survive a YUV round trip within a few levels.
constexpr int kTolerance = 8;

// Each 2 x 2 block its own flat colour, the cut blocks at odd edges too.
std::vector<uint8_t> BlockPicture(int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int block = (y / 2) * ((width + 1) / 2) + x / 2;
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(40 + block * 53 % 170);
      p[1] = uint8_t(40 + block * 97 % 170);
      p[2] = uint8_t(40 + block * 31 % 170);
      p[3] = 255;
    }
  }
  return rgba;
}

struct Size {
  int width, height;
};

TEST(FrameLayouts, EncodedFramesHaveTheBytesTheCameraCounts) {
  const char* formats[] = {"yuy2", "uyvy", "nv12", "iyuv", "rgb24", "rgb32"};
  const Size sizes[] = {{64, 48}, {66, 50}, {2, 2}, {65, 47}, {7, 5}, {1, 1}};
  for (const char* name : formats) {
    const FrameFormat& format = *FindFrameFormat(name);
    for (const Size& size : sizes) {
      if (format.evenWidth && !format.evenHeight && size.width % 2 != 0) continue;  // 4:2:2 has no odd width
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size.width) + " x " + std::to_string(size.height));
      const std::vector<uint8_t> frame =
          EncodeFrame(format, size.width, size.height, BlockPicture(size.width, size.height));
      EXPECT_EQ(frame.size(), FrameLayoutBytes(GeometryOf(format, size.width, size.height)));
    }
  }
}

TEST(FrameLayouts, FourTwoZeroAtOddSizesKeepsTheEdgeColours) {
  const Size sizes[] = {{7, 5}, {5, 3}, {1, 1}, {8, 6}};
  for (const char* name : {"nv12", "iyuv"}) {
    const FrameFormat& format = *FindFrameFormat(name);
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size.width) + " x " + std::to_string(size.height));
      const std::vector<uint8_t> picture = BlockPicture(size.width, size.height);
      const std::vector<uint8_t> frame = EncodeFrame(format, size.width, size.height, picture);
      std::vector<uint8_t> decoded;
      ASSERT_TRUE(DecodeFrame(format, size.width, size.height, frame.data(), frame.size(), decoded));
      ASSERT_EQ(decoded.size(), picture.size());
      int worst = 0;
      for (size_t i = 0; i < picture.size(); ++i) worst = std::max(worst, std::abs(decoded[i] - picture[i]));
      EXPECT_LE(worst, kTolerance);
    }
  }
}

}  // namespace
