// The placeholder decoded from the resource this build embeds (the test
// executable carries it, and the lookup falls back to the executable when
// no camera DLL is loaded), and the decode's failures.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "stream/placeholder_frame.h"

namespace {

struct Edition {
  uint8_t firstPixelBgra[4];  // the accent bar along the notice's bottom edge
  size_t bytesAfterLastChunk;
};
#if defined(_WIN64)
constexpr Edition kEdition = {{160, 128, 18, 255}, 0};
#else
constexpr Edition kEdition = {{40, 110, 214, 255}, 1101};
#endif

std::vector<uint8_t> ResourceBytes() {
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(103), L"PNG");
  if (resource == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, resource)));
  return std::vector<uint8_t>(bytes, bytes + SizeofResource(nullptr, resource));
}

TEST(PlaceholderFrameTest, TheShippedEditionDecodesRotatedInBgraOrder) {
  std::vector<uint8_t> png = ResourceBytes();
  ASSERT_GT(png.size(), 12u);
  const std::string text(png.begin(), png.end());
  const size_t end = text.rfind("IEND") + 8;  // type and CRC
  EXPECT_EQ(png.size() - end, kEdition.bytesAfterLastChunk);
  EXPECT_EQ(png[25], 6) << "colour type RGBA";
  EXPECT_EQ(png[28], 0) << "not interlaced";

  LoadPlaceholderFrame();
  auto picture = CurrentPlaceholderFrame();
  ASSERT_EQ(picture->width, 1280u);
  ASSERT_EQ(picture->height, 720u);
  ASSERT_EQ(picture->pixels.size(), 3686400u);
  // Stored upside down: the first stored row is the notice's bottom row.
  EXPECT_EQ(0, std::memcmp(picture->pixels.data(), kEdition.firstPixelBgra, 4));
  const uint8_t white[4] = {255, 255, 255, 255};
  EXPECT_EQ(0, std::memcmp(picture->pixels.data() + picture->pixels.size() - 4, white, 4));
}

TEST(PlaceholderFrameTest, LaterLoadsKeepOneIdenticalPicture) {
  LoadPlaceholderFrame();
  auto first = CurrentPlaceholderFrame();
  const std::vector<uint8_t> bytes = first->pixels;
  LoadPlaceholderFrame();
  LoadPlaceholderFrame();
  auto third = CurrentPlaceholderFrame();
  EXPECT_EQ(third->pixels.size(), 3686400u);
  EXPECT_EQ(third->pixels, bytes);
}

TEST(PlaceholderFrameTest, AnythingButAWholePngDecodesToAnEmptyPicture) {
  std::vector<uint8_t> png = ResourceBytes();
  ASSERT_FALSE(png.empty());
  const std::string notPng = "this is not a PNG file";
  struct Case {
    const char* name;
    const uint8_t* bytes;
    size_t size;
  };
  const Case cases[] = {
      {"empty", nullptr, 0},
      {"not a PNG", reinterpret_cast<const uint8_t*>(notPng.data()), notPng.size()},
      {"header only", png.data(), 33},  // lodepng has read the size by then
      {"cut in half", png.data(), png.size() / 2},
  };
  for (const Case& c : cases) {
    PlaceholderFrame frame = DecodePlaceholderPng(c.bytes, c.size);
    EXPECT_TRUE(frame.pixels.empty()) << c.name;
    EXPECT_EQ(frame.width, 0u) << c.name;
    EXPECT_EQ(frame.height, 0u) << c.name;
  }
}

TEST(PlaceholderFrameTest, RgbaToBgraSwapsRedAndBlueOfWholePixels) {
  struct Case {
    std::vector<uint8_t> rgba, bgra;
  };
  const Case cases[] = {
      {{}, {}},
      {{10, 20, 30, 255}, {30, 20, 10, 255}},
      {{10, 20, 30, 40, 7, 8}, {30, 20, 10, 40, 0, 0}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertRgbaToBgra(c.rgba), c.bgra);
}

}  // namespace
