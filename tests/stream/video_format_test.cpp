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

// The first field of this subtype equals kFourCcYuy2, because a FourCC subtype carries its code
// there. Read low byte first, 0x32595559 is 59 55 59 32, the characters Y, U, Y, 2.
const GUID kSubtypeYuy2 = {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypeRgb32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr DWORD kFourCcYuy2 = 0x32595559;

// What a built type must state for one case. ExpectDescribes compares sizeImage with both
// lSampleSize and biSizeImage, so the two fields have to agree for uncompressed frames.
struct Expected {
  // Both are signed as in BITMAPINFOHEADER. A negative height marks a top-down image and keeps its
  // sign in the type, while the size counts its absolute value: 1280 x -720 at 4 bytes a pixel is
  // 3686400.
  LONG width, height;
  WORD bitCount;
  DWORD compression;
  GUID subtype;
  DWORD sizeImage;
  REFERENCE_TIME interval = 420000;  // the fallback's; producer tool test frames state 333333
};

// One header as the producer tool writes it and the type that must follow from it. Rows that leave
// out the last value of expected take the fallback's interval, so a row with 333333 also shows
// that the producer's header was accepted.
struct HeaderCase {
  const char* name;
  const wchar_t* producerOptions;  // null: no producer runs
  Expected expected;
};

// The refused rows mostly state a data length that fits their own size, so that the size itself is
// what gets refused. In the wrapping row, 1073741825 x 4 is 4294967300, which leaves 4 in 32 bits,
// and 4 x 720 is the stated 2880. The length need not match the image, though: 16384 x 2 is
// accepted with 64 stated, and its type still counts 131072 bytes.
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

// A producer sending frames of this mode, as its header would say it.
CurrentFormat ProducerSending(const StreamMode& mode) {
  CurrentFormat format;
  // The layout's number is passed as the header's format code, so this helper relies on
  // PixelLayout values being the codes LookupPixelFormat takes.
  format.pixelFormat = LookupPixelFormat(int32_t(mode.geometry.layout));
  format.width = mode.geometry.width;
  format.height = mode.geometry.height;
  format.frameInterval = mode.interval;
  // A positive length stands for an announced frame; the header table shows that 0 leads to the
  // fallback. It is not the byte count of the mode's frame.
  format.dataLength = 1000;
  return format;
}

// Checks the fields shared by the fallback and a producer's type. It returns void because gtest's
// ASSERT macros need that in a helper, and such a failure ends this helper, not the test that
// called it.
void ExpectDescribes(const AM_MEDIA_TYPE& type, const Expected& e) {
  EXPECT_EQ(type.majortype, MEDIATYPE_Video);
  EXPECT_EQ(type.subtype, e.subtype);
  EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
  EXPECT_FALSE(type.bFixedSizeSamples);
  EXPECT_EQ(type.lSampleSize, e.sizeImage);
  // Asserted before the cast below, which reads the block as a VIDEOINFOHEADER. The 88 bytes are
  // two rectangles of 16, the two rates of 4, the interval of 8 and a BITMAPINFOHEADER of 40.
  ASSERT_EQ(type.cbFormat, 88u);
  const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  // IsRectEmpty accepts any rectangle without area, wherever it lies, so a corner is compared with
  // 0 as well. Empty rectangles mean that the picture fills the whole buffer, as the rcTarget
  // cases further down show.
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

// Takes each header the whole way: a producer process states it, RefreshCurrentFormat reads it
// through a FrameRegionReader, and BuildVideoMediaType turns the result into the type that is
// checked.
TEST(VideoFormatTest, FreshTypeDescribesTheProducersHeader) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that each case's producer object is gone before the next case
    // begins. It stays null in the row without a producer, and otherwise must be ready before the
    // header is read.
    std::unique_ptr<ProducerProcess> producer;
    if (c.producerOptions != nullptr) {
      producer = std::make_unique<ProducerProcess>(c.producerOptions);
      ASSERT_TRUE(producer->ready());
    }
    FrameRegionReader reader;
    // Cleared right before the refresh, so that the 1 expected below comes from this refresh and
    // not from an earlier case.
    ClearCaptureFlag();
    const CurrentFormat format = RefreshCurrentFormat(reader);
    EXPECT_EQ(CaptureFlag(), 1) << "a refresh marks the camera in use";

    dshow::CMediaType type;
    ASSERT_EQ(BuildVideoMediaType(format, type), S_OK);
    ExpectDescribes(type, c.expected);
    EXPECT_FALSE(type.bTemporalCompression) << "uncompressed frames stand alone";
    EXPECT_EQ(type.pUnk, nullptr);
    const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    // The rate is bits per frame times frames per second, with the fraction cut off by the cast.
    // For 640 x 480 YUY2 that is 614400 x 8 x 1e7 / 333333, or 147456147; for the fallback it is
    // 702171428.
    EXPECT_EQ(info.dwBitRate, DWORD(c.expected.sizeImage * 8.0 * 1e7 / double(c.expected.interval)));
    EXPECT_EQ(info.dwBitErrorRate, 0u);
    EXPECT_EQ(info.bmiHeader.biXPelsPerMeter, 0);
    EXPECT_EQ(info.bmiHeader.biYPelsPerMeter, 0);
    EXPECT_EQ(info.bmiHeader.biClrUsed, 0u);
  }
}

// The producer tool's SDK path states 1e7 / fps in its header.
TEST(VideoFormatTest, TheHeadersFrameIntervalIsTheProducersRateWithinTenMillisecondsToASecond) {
  // Intervals count units of 100 ns, so 1e7 is one second. The 15 fps row shows rounding to the
  // nearest unit: 1e7 / 15 is 666666.67 and 666667 is expected, where cutting off would give
  // 666666.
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
    // The mode table built from this format has to offer the same interval in each of its modes,
    // so a client that picks another size still gets the producer's rate.
    for (const StreamMode& mode : BuildModeTable(format)) EXPECT_EQ(mode.interval, c.stated);
  }
}

// Every mode's type states the exact bytes of its frame and the bit rate of
// that frame at the mode's rate.
TEST(VideoFormatTest, AModesTypeCountsItsFrameExactly) {
  // Builds a type from a mode, checks its fields, then reads the mode back from it with
  // ModeOfType. The round trip has to return the same layout, signed size and interval.
  struct Case {
    const char* name;
    StreamMode mode;
    GUID subtype;
    WORD bitCount;
    DWORD sizeImage;
  };
  // Worked sizes: the 12-bit layouts take width x height x 3 / 2, so 962 x 540 gives 779220. RGB24
  // rows are padded to a multiple of 4 bytes: 321 x 3 is 963, padded to 964, and 240 such rows
  // give 231360. MJPG states 640 x 480 x 3, the size of a 24-bit bitmap.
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
    // A tolerance of one bit a second lets the division be either rounded or cut off.
    EXPECT_NEAR(double(info.dwBitRate), c.sizeImage * 8.0 * 1e7 / double(c.mode.interval), 1.0);
    const CurrentFormat producer = ProducerSending(c.mode);  // compressed types are the producer's
    EXPECT_EQ(CheckFillableType(type, producer), S_OK);
    EXPECT_TRUE(ModeOfType(type, producer) == c.mode);
  }
  // A 4K RGB32 stream at 100 a second has more bits than the field holds.
  dshow::CMediaType fast;
  // One frame has 3840 x 2160 x 32 = 265420800 bits, and 100 a second make 26542080000, beyond the
  // 4294967295 a DWORD can hold. The field has to stay at its maximum and not wrap to a small,
  // plausible rate.
  ASSERT_EQ(BuildModeMediaType({{PixelLayout::Rgb32, 3840, 2160}, 100000}, fast), S_OK);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(fast.pbFormat)->dwBitRate, 0xFFFFFFFFu);
}

// Clients change biWidth and biHeight of an offered type and leave
// biSizeImage as it was, or send 0: the pin's copy counts the frame itself.
TEST(VideoFormatTest, ThePinsCopyOfATypeCarriesTheFramesExactBytes) {
  // Each row is an offered mode, the client's edits to it, and the byte count the copy must carry.
  // The exact size follows the edited width and height: YUY2 made 320 x 240 needs 320 x 240 x 2 =
  // 153600, whatever the client left in biSizeImage.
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
    // A reference into the type's own format block, so the assignments below change the type
    // itself, as a client would before handing it back.
    auto& header = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    header.biWidth = c.width;
    header.biHeight = c.height;
    header.biSizeImage = c.clientSizeImage;
    EXPECT_EQ(CheckFillableType(type, CurrentFormat{}), S_OK) << "the client's biSizeImage decides nothing";
    dshow::CMediaType copy;
    ASSERT_EQ(CopyWithExactSizes(type, CurrentFormat{}, copy), S_OK);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(copy.pbFormat)->bmiHeader.biSizeImage, c.exact);
    EXPECT_EQ(copy.lSampleSize, c.exact);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(copy.pbFormat)->bmiHeader.biWidth, c.width);
  }
  // A compressed type keeps the client's field, which must leave room.
  dshow::CMediaType mjpg;
  // The size of a compressed frame does not follow from its width and height, so there is nothing
  // exact to put in place of the client's 5000. The producer is given the same mode, since a
  // compressed type is refused otherwise.
  const StreamMode mjpgMode{{PixelLayout::Mjpg, 640, 480}, 420000};
  ASSERT_EQ(BuildModeMediaType(mjpgMode, mjpg), S_OK);
  reinterpret_cast<VIDEOINFOHEADER*>(mjpg.pbFormat)->bmiHeader.biSizeImage = 5000;
  dshow::CMediaType copy;
  ASSERT_EQ(CopyWithExactSizes(mjpg, ProducerSending(mjpgMode), copy), S_OK);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(copy.pbFormat)->bmiHeader.biSizeImage, 5000u);
  reinterpret_cast<VIDEOINFOHEADER*>(mjpg.pbFormat)->bmiHeader.biSizeImage = 0;
  // With 0 the type leaves no room for a compressed frame and is refused, unlike the uncompressed
  // RGB24 row above, where 0 is replaced by the counted size.
  EXPECT_EQ(CheckFillableType(mjpg, ProducerSending(mjpgMode)), VFW_E_INVALIDMEDIATYPE);
}

// A type's own interval paces the stream; one of none (0 or less) means no
// preference, and gets the producer's stated rate, as the pin's own types
// state it, never the camera's fallback of 42 ms.
TEST(VideoFormatTest, IntervalsFromTenMillisecondsToASecondAreFillableAndNoneIsTheProducersRate) {
  // An interval unlike both the fallback's 420000 and the 420000 the type is built with, so a
  // result of 166666 can only have come from the producer's format.
  CurrentFormat sixty;
  sixty.frameInterval = 166666;
  struct Case {
    REFERENCE_TIME typeInterval;
    bool fillable;
    REFERENCE_TIME paced;
  };
  // Both ends of the range are included: 100000 and 10000000 pass, 99999 and 10000001 are refused.
  // Values of 0 or less are not out of range but ask for the producer's rate.
  const Case cases[] = {{0, true, 166666},        {-5, true, 166666},       {99999, false, 0},
                        {100000, true, 100000},   {333333, true, 333333},   {10000000, true, 10000000},
                        {10000001, false, 0},     {50000000, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeInterval);
    dshow::CMediaType type;
    ASSERT_EQ(BuildModeMediaType({{PixelLayout::Yuy2, 640, 480}, 420000}, type), S_OK);
    reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame = c.typeInterval;
    EXPECT_EQ(CheckFillableType(type, sixty), c.fillable ? S_OK : VFW_E_INVALIDMEDIATYPE);
    // Refused rows carry no pace; their 0 is a filler that is not compared.
    if (!c.fillable) continue;
    ASSERT_TRUE(ModeOfType(type, sixty).has_value());
    EXPECT_EQ(ModeOfType(type, sixty)->interval, c.paced);
    dshow::CMediaType installed;
    ASSERT_EQ(CopyWithExactSizes(type, sixty, installed), S_OK);
    // Read from the installed copy and not from the client's type: a type that came in with 0 must
    // leave CopyWithExactSizes stating 166666.
    const REFERENCE_TIME stated = reinterpret_cast<const VIDEOINFOHEADER*>(installed.pbFormat)->AvgTimePerFrame;
    EXPECT_EQ(stated, c.paced) << "the installed type states the rate it is paced at";
    // PacingInterval must return a stated interval unchanged, or the stream would run at another
    // rate than the one its type tells the client.
    EXPECT_EQ(PacingInterval(stated), c.paced);
  }
}

// The pin passes the producer's compressed frames on and makes none: a
// compressed type is taken at the producer's own layout and size only.
TEST(VideoFormatTest, ACompressedTypeIsTakenOnlyAtTheProducersOwnLayoutAndSize) {
  // The producers state 333333 while the types asked for below state 420000. The matching rows are
  // still fillable, so layout and size decide here and the rate does not.
  const CurrentFormat mjpg640 = ProducerSending({{PixelLayout::Mjpg, 640, 480}, 333333});
  const CurrentFormat h264720 = ProducerSending({{PixelLayout::H264, 1280, 720}, 333333});
  struct Case {
    const char* name;
    StreamMode asked;
    CurrentFormat producer;
    bool fillable;
  };
  // Each refused MJPG or H264 row breaks one condition: the size, the layout, or having a producer
  // at all. The last row shows that a compressed producer does not limit uncompressed types, which
  // may ask for 320 x 240 while it sends 1280 x 720.
  const Case cases[] = {
      {"MJPG at the producer's size", {{PixelLayout::Mjpg, 640, 480}, 420000}, mjpg640, true},
      {"MJPG at another size", {{PixelLayout::Mjpg, 1920, 1080}, 420000}, mjpg640, false},
      {"MJPG while the producer sends H264", {{PixelLayout::Mjpg, 1280, 720}, 420000}, h264720, false},
      {"H264 at the producer's size", {{PixelLayout::H264, 1280, 720}, 420000}, h264720, true},
      {"H264 at half the size", {{PixelLayout::H264, 640, 360}, 420000}, h264720, false},
      {"H264 without a producer", {{PixelLayout::H264, 1280, 720}, 420000}, CurrentFormat{}, false},
      {"uncompressed at any size", {{PixelLayout::Yuy2, 320, 240}, 420000}, h264720, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dshow::CMediaType type;
    ASSERT_EQ(BuildModeMediaType(c.asked, type), S_OK);
    EXPECT_EQ(CheckFillableType(type, c.producer), c.fillable ? S_OK : VFW_E_INVALIDMEDIATYPE);
    // ModeOfType must agree with CheckFillableType: a refused type yields no mode.
    EXPECT_EQ(ModeOfType(type, c.producer).has_value(), c.fillable);
  }
}

// Whatever a client leaves in biBitCount and biCompression, the pin's copy
// states those of its subtype; the ARGB32 subtype is refused, since the
// producer's fourth byte is padding and would show as holes.
TEST(VideoFormatTest, TheInstalledBitCountAndCompressionFollowTheSubtype) {
  // clientBits and clientCompression are what the client leaves in the header; bits and
  // compression are what the copy must state for the subtype.
  struct Case {
    const char* name;
    StreamMode mode;
    WORD clientBits;
    DWORD clientCompression;
    WORD bits;
    DWORD compression;
  };
  // The subtype wins over a header that contradicts it. BI_RGB is 0, so in the row with RGB32 and
  // both fields 0 it is the bit count that has to be corrected.
  const Case cases[] = {
      {"YUY2 with both 0", {{PixelLayout::Yuy2, 640, 480}, 420000}, 0, 0, 16, kFourCcYuy2},
      {"NV12 claiming 32 bits of RGB", {{PixelLayout::Nv12, 640, 480}, 420000}, 32, BI_RGB, 12, 0x3231564E},
      {"RGB24 claiming YUY2", {{PixelLayout::Rgb24, 320, 240}, 420000}, 16, kFourCcYuy2, 24, BI_RGB},
      {"RGB32 with both 0", {{PixelLayout::Rgb32, 320, 240}, 420000}, 0, 0, 32, BI_RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dshow::CMediaType type;
    ASSERT_EQ(BuildModeMediaType(c.mode, type), S_OK);
    auto& header = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    header.biBitCount = c.clientBits;
    header.biCompression = c.clientCompression;
    ASSERT_EQ(CheckFillableType(type, CurrentFormat{}), S_OK);
    dshow::CMediaType copy;
    ASSERT_EQ(CopyWithExactSizes(type, CurrentFormat{}, copy), S_OK);
    const auto& installed = reinterpret_cast<const VIDEOINFOHEADER*>(copy.pbFormat)->bmiHeader;
    EXPECT_EQ(installed.biBitCount, c.bits);
    EXPECT_EQ(installed.biCompression, c.compression);
    EXPECT_EQ(installed.biSizeImage, FrameLayoutBytes(c.mode.geometry));
  }
  dshow::CMediaType argb;
  // Starts as an RGB32 type that is fillable as built, and changes nothing but the subtype, so the
  // refusal below can only be due to ARGB32.
  ASSERT_EQ(BuildModeMediaType({{PixelLayout::Rgb32, 640, 480}, 420000}, argb), S_OK);
  argb.SetSubtype(&MEDIASUBTYPE_ARGB32);
  EXPECT_EQ(CheckFillableType(argb, CurrentFormat{}), VFW_E_INVALIDMEDIATYPE);
  EXPECT_FALSE(ModeOfType(argb, CurrentFormat{}).has_value());
}

// A type whose rows are wider than its picture (biWidth wider than
// rcTarget) is a buffer of biWidth rows with the picture at rcTarget; the
// mode is the picture's, and the buffer's bytes size the sample.
TEST(VideoFormatTest, ThePictureLiesAtRcTargetInRowsOfBiWidth) {
  // width and height are the buffer's, target is where the client wants the picture in it, and
  // picture is the geometry that must result. Refused rows leave picture empty, as it is not
  // compared.
  struct Case {
    const char* name;
    PixelLayout layout;
    LONG width, height;
    RECT target;
    bool fillable;
    FrameGeometry picture;
  };
  // The picture takes its size from the target and its direction from the buffer: {10, 20, 650,
  // 500} in a buffer of 800 x -600 gives 640 x -480. A picture narrower than the buffer can still
  // be refused for its position: 100 to 706 is 606 pixels wide but ends past 704. YUY2 pixels
  // share colour in pairs, and NV12 also shares it between two rows, so odd corners and odd sizes
  // cannot be placed.
  const Case cases[] = {
      {"empty: the whole buffer", PixelLayout::Yuy2, 640, 480, {0, 0, 0, 0}, true, {PixelLayout::Yuy2, 640, 480}},
      {"the whole buffer stated", PixelLayout::Nv12, 640, 480, {0, 0, 640, 480}, true, {PixelLayout::Nv12, 640, 480}},
      {"a renderer's padded YUY2 stride", PixelLayout::Yuy2, 704, 480, {0, 0, 640, 480}, true,
       {PixelLayout::Yuy2, 640, 480}},
      {"padded bottom-up RGB24", PixelLayout::Rgb24, 1024, 480, {0, 0, 1000, 480}, true,
       {PixelLayout::Rgb24, 1000, 480}},
      {"top-down RGB32 at an offset", PixelLayout::Rgb32, 800, -600, {10, 20, 650, 500}, true,
       {PixelLayout::Rgb32, 640, -480}},
      {"IYUV at an even offset", PixelLayout::Iyuv, 768, 480, {64, 0, 704, 480}, true, {PixelLayout::Iyuv, 640, 480}},
      {"beyond the buffer's rows", PixelLayout::Yuy2, 704, 480, {0, 0, 640, 482}, false, {}},
      {"beyond the buffer's width", PixelLayout::Yuy2, 704, 480, {100, 0, 706, 480}, false, {}},
      {"a negative corner", PixelLayout::Rgb32, 704, 480, {-2, 0, 640, 480}, false, {}},
      {"YUY2 on half a pixel pair", PixelLayout::Yuy2, 704, 480, {1, 0, 641, 480}, false, {}},
      {"NV12 on an odd row", PixelLayout::Nv12, 704, 480, {0, 1, 640, 481}, false, {}},
      {"an odd YUY2 picture", PixelLayout::Yuy2, 704, 480, {0, 0, 639, 480}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dshow::CMediaType type;
    ASSERT_EQ(BuildModeMediaType({{c.layout, c.width, c.height}, 420000}, type), S_OK);
    auto& info = *reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
    info.rcTarget = c.target;
    info.rcSource = c.target;
    EXPECT_EQ(CheckFillableType(type, CurrentFormat{}), c.fillable ? S_OK : VFW_E_INVALIDMEDIATYPE);
    const std::optional<PictureInBuffer> placed = PictureOfType(type);
    // Asserted, because the checks that follow dereference the optional.
    ASSERT_EQ(placed.has_value(), c.fillable);
    if (!c.fillable) continue;
    EXPECT_TRUE(placed->picture == c.picture);
    EXPECT_EQ(placed->left, c.target.left);
    EXPECT_EQ(placed->top, c.target.top);
    EXPECT_TRUE(ModeOfType(type, CurrentFormat{})->geometry == c.picture);
    dshow::CMediaType copy;
    ASSERT_EQ(CopyWithExactSizes(type, CurrentFormat{}, copy), S_OK);
    // The sample holds whole buffer rows, not just the picture. For the padded YUY2 row that is
    // 704 x 480 x 2 = 675840 bytes, where the picture alone would take 614400.
    EXPECT_EQ(copy.lSampleSize, FrameLayoutBytes({c.layout, c.width, c.height})) << "the buffer's bytes";
  }
}

// The held header states 640 x 480 YUY2, so finding 1280 x 720 RGB32 with a data length of 0 shows
// that the fallback was used and that no value of the header leaked through.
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

// HasVideoInfoBlock tells whether a type's block may be read as a VIDEOINFOHEADER: it needs video
// as the major type, FORMAT_VideoInfo as the format, and at least 88 bytes.
TEST(VideoFormatTest, OnlyVideoInfoTypesWithAWholeBlockAreStreamable) {
  dshow::CMediaType good;
  ASSERT_EQ(BuildVideoMediaType(CurrentFormat{}, good), S_OK);
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing; each one
    // edits the type it is handed.
    void (*change)(dshow::CMediaType&);
    bool streamable;
  };
  // 88 bytes is a minimum and not an exact size: 200 passes and 87, one byte short, does not. The
  // 87-byte row lowers the stated count alone, so cbFormat is what has to be checked. VideoInfo2
  // is refused because its header has another layout, even when the block is large enough.
  const Case cases[] = {
      {"fresh type", [](dshow::CMediaType&) {}, true},
      {"larger block", [](dshow::CMediaType& t) { t.AllocFormatBuffer(200); }, true},
      {"87-byte block", [](dshow::CMediaType& t) { t.cbFormat = 87; }, false},
      {"no block", [](dshow::CMediaType& t) { dshow::FreeMediaType(t); }, false},
      {"audio", [](dshow::CMediaType& t) { t.SetType(&MEDIATYPE_Audio); }, false},
      {"VideoInfo2 format", [](dshow::CMediaType& t) { t.SetFormatType(&FORMAT_VideoInfo2); }, false},
  };
  for (const Case& c : cases) {
    // Each case starts again from the good type, so an edit made by one case, such as the freed
    // block, does not carry over into the next.
    dshow::CMediaType type = good;
    c.change(type);
    EXPECT_EQ(HasVideoInfoBlock(type), c.streamable) << c.name;
  }
}

}  // namespace
