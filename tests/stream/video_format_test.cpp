// The fresh and capability media types, field by field, built from what a
// real producer process states in its header.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "stream/video_format.h"
#include "tests/support/capture_flag_support.h"
#include "tests/support/producer_process.h"

namespace {

const GUID kSubtypeYuy2 = {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypeRgb32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr DWORD kFourCcYuy2 = 0x32595559;

struct Expected {
  LONG width, height;
  WORD bitCount;
  DWORD compression;
  GUID subtype;
  DWORD sizeImage;
};

struct HeaderCase {
  const char* name;
  const wchar_t* producerOptions;  // null: no producer runs
  Expected expected;
};

const HeaderCase kHeaderCases[] = {
    {"no producer", nullptr, {1280, 720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"640 x 480 YUY2", L"--width 640 --height 480 --format 0 --data-length 614400",
     {640, 480, 16, kFourCcYuy2, kSubtypeYuy2, 614400}},
    {"no frame announced, other size and code", L"--width 1920 --height 1080 --format 0 --data-length 0",
     {1280, 720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"top-down RGB32", L"--width 1280 --height -720 --format 1 --data-length 3686400",
     {1280, -720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"code 6 streams as RGB32", L"--width 64 --height 48 --format 6 --data-length 12288",
     {64, 48, 32, BI_RGB, kSubtypeRgb32, 12288}},
    // Headers that describe no usable frame: the fallback, never their values.
    {"negative data length", L"--width 640 --height 480 --format 0 --data-length -5",
     {1280, 720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"a width whose image size wraps", L"--width 1073741825 --height 720 --format 1 --data-length 2880",
     {1280, 720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"a side beyond 16384", L"--width 16385 --height 2 --format 1 --data-length 64",
     {1280, 720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"zero width", L"--width 0 --height 480 --format 0 --data-length 64",
     {1280, 720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"odd YUY2 width", L"--width 641 --height 480 --format 0 --data-length 615360",
     {1280, 720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"odd NV12 height", L"--width 640 --height 481 --format 4 --data-length 461760",
     {1280, 720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"negative YUY2 height", L"--width 640 --height -480 --format 0 --data-length 614400",
     {1280, 720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"largest side allowed", L"--width 16384 --height 2 --format 1 --data-length 64",
     {16384, 2, 32, BI_RGB, kSubtypeRgb32, 131072}},
};

void ExpectDescribes(const AM_MEDIA_TYPE& type, const Expected& e) {
  EXPECT_EQ(type.majortype, MEDIATYPE_Video);
  EXPECT_EQ(type.subtype, e.subtype);
  EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
  EXPECT_FALSE(type.bFixedSizeSamples);
  EXPECT_EQ(type.lSampleSize, e.sizeImage);
  ASSERT_EQ(type.cbFormat, 88u);
  const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  EXPECT_TRUE(IsRectEmpty(&info.rcSource) && info.rcSource.left == 0 && info.rcSource.top == 0);
  EXPECT_TRUE(IsRectEmpty(&info.rcTarget) && info.rcTarget.right == 0 && info.rcTarget.bottom == 0);
  EXPECT_EQ(info.AvgTimePerFrame, 420000);
  EXPECT_EQ(info.bmiHeader.biSize, 40u);
  EXPECT_EQ(info.bmiHeader.biWidth, e.width);
  EXPECT_EQ(info.bmiHeader.biHeight, e.height);
  EXPECT_EQ(info.bmiHeader.biPlanes, 1);
  EXPECT_EQ(info.bmiHeader.biBitCount, e.bitCount);
  EXPECT_EQ(info.bmiHeader.biCompression, e.compression);
  EXPECT_EQ(info.bmiHeader.biSizeImage, e.sizeImage);
  EXPECT_EQ(info.bmiHeader.biClrImportant, 0u);
}

TEST(VideoFormatTest, FreshTypeDescribesTheProducersHeader) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ProducerProcess> producer;
    if (c.producerOptions != nullptr) {
      producer = std::make_unique<ProducerProcess>(c.producerOptions);
      ASSERT_TRUE(producer->ready());
    }
    FrameRegionReader reader;
    ClearCaptureFlag();
    const CurrentFormat format = RefreshCurrentFormat(reader);
    EXPECT_EQ(CaptureFlag(), 1) << "a refresh marks the camera in use";

    dshow::CMediaType type;
    ASSERT_EQ(BuildVideoMediaType(format, type), S_OK);
    ExpectDescribes(type, c.expected);
    EXPECT_TRUE(type.bTemporalCompression);
    EXPECT_EQ(type.pUnk, nullptr);
    const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    EXPECT_EQ(info.dwBitRate, 796262400u);
    EXPECT_EQ(info.dwBitErrorRate, 0u);
    EXPECT_EQ(info.bmiHeader.biXPelsPerMeter, 0);
    EXPECT_EQ(info.bmiHeader.biYPelsPerMeter, 0);
    EXPECT_EQ(info.bmiHeader.biClrUsed, 0u);
  }
}

TEST(VideoFormatTest, CapabilityTypeKeepsTheCurrentTypesOtherFields) {
  FrameRegionReader reader;
  dshow::CMediaType current;
  ASSERT_EQ(BuildVideoMediaType(CurrentFormat{}, current), S_OK);
  auto& block = *reinterpret_cast<VIDEOINFOHEADER*>(current.pbFormat);
  block.dwBitRate = 11;
  block.dwBitErrorRate = 12;
  block.bmiHeader.biXPelsPerMeter = 13;
  block.bmiHeader.biYPelsPerMeter = 14;
  block.bmiHeader.biClrUsed = 15;
  block.bmiHeader.biClrImportant = 16;
  block.AvgTimePerFrame = 999;

  ProducerProcess producer(L"--width 640 --height 480 --format 0 --data-length 614400");
  ASSERT_TRUE(producer.ready());
  AM_MEDIA_TYPE* copy = dshow::CreateMediaType(&current);
  ASSERT_NE(copy, nullptr);
  BuildCapabilityMediaType(RefreshCurrentFormat(reader), *copy);

  ExpectDescribes(*copy, {640, 480, 16, kFourCcYuy2, kSubtypeYuy2, 614400});
  EXPECT_FALSE(copy->bTemporalCompression);
  const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(copy->pbFormat);
  EXPECT_EQ(info.dwBitRate, 11u);
  EXPECT_EQ(info.dwBitErrorRate, 12u);
  EXPECT_EQ(info.bmiHeader.biXPelsPerMeter, 13);
  EXPECT_EQ(info.bmiHeader.biYPelsPerMeter, 14);
  EXPECT_EQ(info.bmiHeader.biClrUsed, 15u);
  dshow::DeleteMediaType(copy);
}

TEST(VideoFormatTest, AnUnreadableHeaderDescribesTheFallback) {
  // The producer holds its mutex past the reader's time-out.
  FrameRegionReader reader;
  ProducerProcess holder(L"--width 640 --height 480 --format 0 --data-length 614400 --then hold");
  ASSERT_TRUE(holder.ready());
  const CurrentFormat format = RefreshCurrentFormat(reader);
  EXPECT_EQ(format.width, 1280);
  EXPECT_EQ(format.height, 720);
  EXPECT_EQ(format.dataLength, 0);
  EXPECT_EQ(format.pixelFormat.subtype, kSubtypeRgb32);
}

TEST(VideoFormatTest, OnlyVideoInfoTypesWithAWholeBlockAreStreamable) {
  dshow::CMediaType good;
  ASSERT_EQ(BuildVideoMediaType(CurrentFormat{}, good), S_OK);
  struct Case {
    const char* name;
    void (*change)(dshow::CMediaType&);
    bool streamable;
  };
  const Case cases[] = {
      {"fresh type", [](dshow::CMediaType&) {}, true},
      {"larger block", [](dshow::CMediaType& t) { t.AllocFormatBuffer(200); }, true},
      {"87-byte block", [](dshow::CMediaType& t) { t.cbFormat = 87; }, false},
      {"no block", [](dshow::CMediaType& t) { dshow::FreeMediaType(t); }, false},
      {"audio", [](dshow::CMediaType& t) { t.SetType(&MEDIATYPE_Audio); }, false},
      {"VideoInfo2 format", [](dshow::CMediaType& t) { t.SetFormatType(&FORMAT_VideoInfo2); }, false},
  };
  for (const Case& c : cases) {
    dshow::CMediaType type = good;
    c.change(type);
    EXPECT_EQ(HasVideoInfoBlock(type), c.streamable) << c.name;
  }
}

}  // namespace
