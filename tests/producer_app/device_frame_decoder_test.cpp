// A device's samples turned into the application's picture: each
// uncompressed layout the tools write (RGB bottom-up and top-down), and
// MJPG, whose full-range YUV must come back at its own levels.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>

#include "producer_app/sources/device_frame_decoder.h"
#include "tests/producer_app/picture_files.h"
#include "tests/producer_app/test_pictures.h"
#include "tests/support/com_apartment.h"
#include "tests/support/producer_process.h"
#include "pictures/frame_layouts.h"

using namespace producer_app;

namespace {

// Encodes one block picture into device samples, decodes each with a DeviceFrameDecoder built for
// that layout and size, and compares the frame with the picture block by block. Uncompressed
// samples are made in memory by EncodeFrame, while the MJPG sample is a JPEG that WriteJpeg puts
// beside the executable and the test reads back. Both tests also hand over samples that Decode
// must answer with false.
constexpr int kWidth = 320, kHeight = 240;

TEST(DeviceFrameDecoderTest, EachUncompressedLayoutComesBackAsThePicture) {
  const std::vector<uint8_t> rgba = test_pictures::BlocksRgba(kWidth, kHeight);
  struct Case {
    const char* format;
    int height;  // negative: RGB rows stored top-down
    // The YUV layouts get 3 levels for the rounding of a conversion there and back; the RGB ones
    // only reorder bytes, so they must match exactly.
    int tolerance;
  };
  const Case cases[] = {{"yuy2", kHeight, 3}, {"uyvy", kHeight, 3},  {"nv12", kHeight, 3},  {"iyuv", kHeight, 3},
                        {"rgb24", kHeight, 0}, {"rgb32", kHeight, 0}, {"rgb32", -kHeight, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.height < 0 ? " top-down" : ""));
    const FrameFormat& format = *FindFrameFormat(c.format);
    const std::vector<uint8_t> sample = EncodeFrame(format, kWidth, c.height, rgba);
    // LayoutOfFormatName is given upper case, so "yuy2" becomes L"YUY2". The cast is needed
    // because toupper is undefined for a negative char.
    const std::wstring name = [&] {
      std::wstring upper;
      for (const char* p = c.format; *p; ++p) upper += wchar_t(std::toupper(static_cast<unsigned char>(*p)));
      return upper;
    }();
    ASSERT_TRUE(LayoutOfFormatName(name).has_value());
    DeviceFrameDecoder named({*LayoutOfFormatName(name), kWidth, c.height});
    VideoFrame frame;
    ASSERT_TRUE(named.Decode(sample.data(), sample.size(), frame));
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(frame.height, kHeight);
    EXPECT_EQ(test_pictures::CompareBlocks(frame, false, c.tolerance), "");
    EXPECT_FALSE(named.Decode(sample.data(), sample.size() - 1, frame)) << "a short sample is refused";
  }
}

TEST(DeviceFrameDecoderTest, MjpgComesBackAtItsOwnLevels) {
  // WriteJpeg creates a COM object, so the apartment has to exist first.
  ComApartment apartment;
  const std::wstring path = ExecutableFolder() + L"decoder-blocks.jpg";
  ASSERT_TRUE(WriteJpeg(path, test_pictures::BlocksRgba(kWidth, kHeight), kWidth, kHeight));
  std::ifstream file(path.c_str(), std::ios::binary);
  const std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Windows will not delete the file while this stream holds it open; the bytes are already in
  // `jpeg`.
  file.close();
  DeleteFileW(path.c_str());

  DeviceFrameDecoder decoder({PixelLayout::Mjpg, kWidth, kHeight});
  VideoFrame frame;
  ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), frame));
  // Read as limited range, a grey of 235 would come out as 255, far beyond the 6 levels left for
  // JPEG's own loss.
  EXPECT_EQ(test_pictures::CompareBlocks(frame, false, 6), "") << "full-range YUV read as full range";

  DeviceFrameDecoder otherSize({PixelLayout::Mjpg, 640, 480});
  EXPECT_FALSE(otherSize.Decode(jpeg.data(), jpeg.size(), frame)) << "a JPEG of another size is refused";
  const std::vector<uint8_t> garbage(5000, 0x5a);
  // The decoder that has just succeeded is used again, so a refusal comes from the bytes and not
  // from its set-up.
  EXPECT_FALSE(decoder.Decode(garbage.data(), garbage.size(), frame));
  EXPECT_FALSE(decoder.Decode(jpeg.data(), jpeg.size() / 3, frame)) << "a truncated JPEG";
}

}  // namespace
