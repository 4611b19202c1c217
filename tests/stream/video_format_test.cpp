// The media types of the producer's mode and of any mode, field by field,
// built from what a real producer process states in its header; which
// types the pin can fill, and the sizes and pace it keeps for them.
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
  REFERENCE_TIME interval = 420000;  // the fallback's; producer tool test frames state 333333
};

struct HeaderCase {
  const char* name;
  const wchar_t* producerOptions;  // null: no producer runs
  Expected expected;
};

const HeaderCase kHeaderCases[] = {
    {"no producer", nullptr, {1280, 720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"640 x 480 YUY2", L"--width 640 --height 480 --format 0 --data-length 614400",
     {640, 480, 16, kFourCcYuy2, kSubtypeYuy2, 614400, 333333}},
    {"no frame announced, other size and code", L"--width 1920 --height 1080 --format 0 --data-length 0",
     {1280, 720, 32, BI_RGB, kSubtypeRgb32, 3686400}},
    {"top-down RGB32", L"--width 1280 --height -720 --format 1 --data-length 3686400",
     {1280, -720, 32, BI_RGB, kSubtypeRgb32, 3686400, 333333}},
    {"code 6 streams as RGB32", L"--width 64 --height 48 --format 6 --data-length 12288",
     {64, 48, 32, BI_RGB, kSubtypeRgb32, 12288, 333333}},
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
     {16384, 2, 32, BI_RGB, kSubtypeRgb32, 131072, 333333}},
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
  EXPECT_EQ(info.AvgTimePerFrame, e.interval);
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
    EXPECT_FALSE(type.bTemporalCompression) << "uncompressed frames stand alone";
    EXPECT_EQ(type.pUnk, nullptr);
    const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    EXPECT_EQ(info.dwBitRate, DWORD(c.expected.sizeImage * 8.0 * 1e7 / double(c.expected.interval)));
    EXPECT_EQ(info.dwBitErrorRate, 0u);
    EXPECT_EQ(info.bmiHeader.biXPelsPerMeter, 0);
    EXPECT_EQ(info.bmiHeader.biYPelsPerMeter, 0);
    EXPECT_EQ(info.bmiHeader.biClrUsed, 0u);
  }
}

// The producer tool's SDK path states 1e7 / fps in its header.
TEST(VideoFormatTest, TheHeadersFrameIntervalIsTheProducersRateWithinTenMillisecondsToASecond) {
  struct Case {
    const wchar_t* fps;
    REFERENCE_TIME stated;
  };
  const Case cases[] = {
      {L"30", 333333}, {L"15", 666667}, {L"1", 10000000}, {L"100", 100000},
      // None: the camera's own 42 ms. The tool writes no rate out of range;
      // mode_table_test holds those headers.
      {L"0", 420000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fps " << c.fps);
    ProducerProcess producer(std::wstring(L"--format yuy2 --width 320 --height 240 --pattern bars --fps ") + c.fps);
    ASSERT_TRUE(producer.ready());
    FrameRegionReader reader;
    const CurrentFormat format = RefreshCurrentFormat(reader);
    EXPECT_EQ(format.frameInterval, c.stated);
    dshow::CMediaType type;
    ASSERT_EQ(BuildVideoMediaType(format, type), S_OK);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame, c.stated);
    for (const StreamMode& mode : BuildModeTable(format)) EXPECT_EQ(mode.interval, c.stated);
  }
}

// Every mode's type states the exact bytes of its frame and the bit rate of
// that frame at the mode's rate.
TEST(VideoFormatTest, AModesTypeCountsItsFrameExactly) {
  struct Case {
    const char* name;
    StreamMode mode;
    GUID subtype;
    WORD bitCount;
    DWORD sizeImage;
  };
  const Case cases[] = {
      {"YUY2 320 x 240", {{PixelLayout::Yuy2, 320, 240}, 333333}, MEDIASUBTYPE_YUY2, 16, 153600},
      {"UYVY 640 x 360", {{PixelLayout::Uyvy, 640, 360}, 420000}, MEDIASUBTYPE_UYVY, 16, 460800},
      {"NV12 1920 x 1080", {{PixelLayout::Nv12, 1920, 1080}, 666667}, MEDIASUBTYPE_NV12, 12, 3110400},
      {"IYUV 962 x 540 (not a multiple of 8)", {{PixelLayout::Iyuv, 962, 540}, 420000}, MEDIASUBTYPE_IYUV, 12,
       779220},
      {"RGB24 321 x 240 (padded rows)", {{PixelLayout::Rgb24, 321, 240}, 100000}, MEDIASUBTYPE_RGB24, 24, 231360},
      {"RGB32 top-down 1280 x -720", {{PixelLayout::Rgb32, 1280, -720}, 10000000}, kSubtypeRgb32, 32, 3686400},
      {"MJPG 640 x 480: the bitmap size", {{PixelLayout::Mjpg, 640, 480}, 420000}, MEDIASUBTYPE_MJPG, 24, 921600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dshow::CMediaType type;
    ASSERT_EQ(BuildModeMediaType(c.mode, type), S_OK);
    EXPECT_EQ(type.subtype, c.subtype);
    EXPECT_EQ(type.lSampleSize, c.sizeImage);
    ASSERT_EQ(type.cbFormat, 88u);
    const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    EXPECT_EQ(info.bmiHeader.biWidth, c.mode.geometry.width);
    EXPECT_EQ(info.bmiHeader.biHeight, c.mode.geometry.height);
    EXPECT_EQ(info.bmiHeader.biBitCount, c.bitCount);
    EXPECT_EQ(info.bmiHeader.biSizeImage, c.sizeImage);
    EXPECT_EQ(info.AvgTimePerFrame, c.mode.interval);
    EXPECT_NEAR(double(info.dwBitRate), c.sizeImage * 8.0 * 1e7 / double(c.mode.interval), 1.0);
    EXPECT_EQ(CheckFillableType(type), S_OK);
    EXPECT_TRUE(ModeOfType(type) == c.mode);
  }
  // A 4K RGB32 stream at 100 a second has more bits than the field holds.
  dshow::CMediaType fast;
  ASSERT_EQ(BuildModeMediaType({{PixelLayout::Rgb32, 3840, 2160}, 100000}, fast), S_OK);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(fast.pbFormat)->dwBitRate, 0xFFFFFFFFu);
}

// Clients change biWidth and biHeight of an offered type and leave
// biSizeImage as it was, or send 0: the pin's copy counts the frame itself.
TEST(VideoFormatTest, ThePinsCopyOfATypeCarriesTheFramesExactBytes) {
  struct Case {
    const char* name;
    StreamMode offered;
    LONG width, height;
    DWORD clientSizeImage;
    DWORD exact;
  };
  const Case cases[] = {
      {"YUY2 640 x 480 made 320 x 240", {{PixelLayout::Yuy2, 640, 480}, 420000}, 320, 240, 614400, 153600},
      {"RGB32 1280 x 720 made 1920 x 1080", {{PixelLayout::Rgb32, 1280, 720}, 420000}, 1920, 1080, 3686400,
       8294400},
      {"RGB24 with biSizeImage 0", {{PixelLayout::Rgb24, 640, 480}, 420000}, 640, 480, 0, 921600},
      {"NV12 with a larger biSizeImage", {{PixelLayout::Nv12, 640, 480}, 420000}, 640, 480, 99999999, 460800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dshow::CMediaType type;
    ASSERT_EQ(BuildModeMediaType(c.offered, type), S_OK);
    auto& header = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    header.biWidth = c.width;
    header.biHeight = c.height;
    header.biSizeImage = c.clientSizeImage;
    EXPECT_EQ(CheckFillableType(type), S_OK) << "the client's biSizeImage decides nothing";
    dshow::CMediaType copy;
    ASSERT_EQ(CopyWithExactSizes(type, copy), S_OK);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(copy.pbFormat)->bmiHeader.biSizeImage, c.exact);
    EXPECT_EQ(copy.lSampleSize, c.exact);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(copy.pbFormat)->bmiHeader.biWidth, c.width);
  }
  // A compressed type keeps the client's field, which must leave room.
  dshow::CMediaType mjpg;
  ASSERT_EQ(BuildModeMediaType({{PixelLayout::Mjpg, 640, 480}, 420000}, mjpg), S_OK);
  reinterpret_cast<VIDEOINFOHEADER*>(mjpg.pbFormat)->bmiHeader.biSizeImage = 5000;
  dshow::CMediaType copy;
  ASSERT_EQ(CopyWithExactSizes(mjpg, copy), S_OK);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(copy.pbFormat)->bmiHeader.biSizeImage, 5000u);
  reinterpret_cast<VIDEOINFOHEADER*>(mjpg.pbFormat)->bmiHeader.biSizeImage = 0;
  EXPECT_EQ(CheckFillableType(mjpg), VFW_E_INVALIDMEDIATYPE);
}

TEST(VideoFormatTest, IntervalsFromTenMillisecondsToASecondAreFillableAndPaced) {
  struct Case {
    REFERENCE_TIME typeInterval;
    bool fillable;
    REFERENCE_TIME paced;
  };
  const Case cases[] = {{0, true, 420000},        {-5, true, 420000},       {99999, false, 0},
                        {100000, true, 100000},   {333333, true, 333333},   {10000000, true, 10000000},
                        {10000001, false, 0},     {50000000, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeInterval);
    dshow::CMediaType type;
    ASSERT_EQ(BuildModeMediaType({{PixelLayout::Yuy2, 640, 480}, 420000}, type), S_OK);
    reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame = c.typeInterval;
    EXPECT_EQ(CheckFillableType(type), c.fillable ? S_OK : VFW_E_INVALIDMEDIATYPE);
    if (c.fillable) {
      EXPECT_EQ(PacingInterval(c.typeInterval), c.paced);
    }
  }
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
