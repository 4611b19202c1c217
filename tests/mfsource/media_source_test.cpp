// The Media Foundation source driven through Wine's real source reader, the
// way a Media Foundation camera application reads it: its native types,
// every mode, frames of a real producer process byte for byte or converted,
// the notice, the stamps and the rate, the producer going and coming back,
// and teardown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "exchange/frame_geometry.h"
#include "mfsource/media_source.h"
#include "mfsource/media_types.h"
#include "stream/mode_table.h"
#include "stream/placeholder_frame.h"
#include "tests/mfsource/source_reader_support.h"
#include "tests/support/com_apartment.h"
#include "tests/support/open_handles.h"
#include "tests/support/producer_process.h"
#include "tools/common/frame_layouts.h"
#include "tools/producer/test_pattern.h"

using dshow::ComPtr;

namespace {

constexpr uint32_t kSeed = 57;

std::wstring BytesProducer(const wchar_t* format, int width, int height, int fps = 30) {
  return L"--pattern bytes --seed " + std::to_wstring(kSeed) + L" --format " + format + L" --width " +
         std::to_wstring(width) + L" --height " + std::to_wstring(height) + L" --fps " + std::to_wstring(fps);
}

std::vector<uint8_t> PatternFrame(size_t count) {
  std::vector<uint8_t> frame(count);
  for (size_t i = 0; i < count; ++i) frame[i] = PatternByte(i, kSeed);
  return frame;
}

CameraMode ModeOf(IMFMediaType* type) {
  const std::optional<CameraMode> mode = ModeOfMediaType(type);
  return mode ? *mode : CameraMode{PixelLayout::Mjpg, 0, 0, 0};
}

const char* LayoutName(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Nv12: return "nv12";
    case PixelLayout::Yuy2: return "yuy2";
    case PixelLayout::Rgb32: return "rgb32";
    case PixelLayout::Rgb24: return "rgb24";
    case PixelLayout::Uyvy: return "uyvy";
    case PixelLayout::Iyuv: return "iyuv";
    default: return "compressed";
  }
}

// Media Foundation's RGB rows run top-down; the decoder reads RGB
// bottom-up, as DirectShow stores it.
std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& bytes, size_t rowBytes) {
  std::vector<uint8_t> flipped(bytes.size());
  const size_t rows = bytes.size() / rowBytes;
  for (size_t r = 0; r < rows; ++r) {
    std::copy_n(bytes.begin() + (rows - 1 - r) * rowBytes, rowBytes, flipped.begin() + r * rowBytes);
  }
  return flipped;
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double total = 0;
  for (size_t i = 0; i < a.size(); ++i) total += std::abs(int(a[i]) - int(b[i]));
  return total / double(a.size());
}

class MediaSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(com.result()));
    ASSERT_EQ(mf.result(), S_OK);
    LoadPlaceholderFrame();
  }
  void TearDown() override { Close(); }

  void Open() {
    ASSERT_EQ(mfsource::MediaSource::Create(source), S_OK);
    ASSERT_EQ(MFCreateSourceReaderFromMediaSource(source.Get(), nullptr, reader.Put()), S_OK);
  }
  void Close() {
    reader.Reset();
    if (source) source->Shutdown();
    source.Reset();
  }
  HRESULT Choose(const CameraMode& mode) {
    ComPtr<IMFMediaType> type;
    HRESULT result = CreateModeMediaType(mode, type);
    if (FAILED(result)) return result;
    return reader->SetCurrentMediaType(kVideo, nullptr, type.Get());
  }
  CameraMode Current() {
    ComPtr<IMFMediaType> type;
    if (FAILED(reader->GetCurrentMediaType(kVideo, type.Put()))) return {};
    return ModeOf(type.Get());
  }

  ComApartment com{COINIT_MULTITHREADED};
  MediaFoundation mf;
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFSourceReader> reader;
};

TEST_F(MediaSourceTest, NativeTypesAreTheModeTableNv12FirstAtTheProducersSizeAndRate) {
  ProducerProcess producer(BytesProducer(L"yuy2", 640, 480, 30));
  ASSERT_TRUE(producer.ready());
  Open();
  const auto types = NativeTypes(reader.Get());
  CurrentFormat format;
  format.pixelFormat = LookupPixelFormat(int32_t(PixelLayout::Yuy2));
  format.width = 640;
  format.height = 480;
  format.frameInterval = 333333;
  const std::vector<CameraMode> table = MediaFoundationOrder(BuildModeTable(format));
  ASSERT_EQ(types.size(), table.size()) << "every mode of the camera's table, and no other";
  ASSERT_EQ(types.size() % 6, 0u) << "six layouts at every size";
  const PixelLayout order[] = {PixelLayout::Nv12, PixelLayout::Yuy2, PixelLayout::Rgb32,
                               PixelLayout::Rgb24, PixelLayout::Uyvy, PixelLayout::Iyuv};
  for (size_t i = 0; i < types.size(); ++i) {
    const CameraMode mode = ModeOf(types[i].Get());
    EXPECT_EQ(mode.layout, order[i % 6]) << i;
    EXPECT_EQ(mode.width, table[i].width) << i;
    EXPECT_EQ(mode.height, table[i].height) << i;
    EXPECT_EQ(mode.interval, 333333) << i << ": the producer's 30 frames a second";
    UINT32 numerator = 0, denominator = 0;
    EXPECT_EQ(MFGetAttributeRatio(types[i].Get(), MF_MT_FRAME_RATE, &numerator, &denominator), S_OK);
    EXPECT_EQ(numerator, 30u * denominator) << i;
  }
  EXPECT_EQ(ModeOf(types[0].Get()).width, 640);
  EXPECT_EQ(ModeOf(types[0].Get()).height, 480);
  EXPECT_EQ(Current().layout, PixelLayout::Nv12) << "a client that chooses nothing gets NV12";
}

TEST_F(MediaSourceTest, WithoutAProducerTheTypesAre720pAt42Milliseconds) {
  Open();
  const auto types = NativeTypes(reader.Get());
  ASSERT_FALSE(types.empty());
  const CameraMode first = ModeOf(types[0].Get());
  EXPECT_EQ(first.layout, PixelLayout::Nv12);
  EXPECT_EQ(first.width, 1280);
  EXPECT_EQ(first.height, 720);
  EXPECT_NEAR(double(first.interval), 420000.0, 10.0);
}

TEST_F(MediaSourceTest, EveryModeStreamsAFullFrameOfItsType) {
  Open();
  const auto types = NativeTypes(reader.Get());
  ASSERT_GE(types.size(), 36u);
  // Each layout once, each at another size (4K among them).
  for (size_t i = 0; i < 36; i += 7) {
    const CameraMode mode = ModeOf(types[i].Get());
    SCOPED_TRACE(std::string(LayoutName(mode.layout)) + " " + std::to_string(mode.width) + "x" +
                 std::to_string(mode.height));
    ASSERT_EQ(reader->SetCurrentMediaType(kVideo, nullptr, types[i].Get()), S_OK);
    EXPECT_EQ(Current().layout, mode.layout);
    const ReadFrame frame = ReadOneFrame(reader.Get());
    ASSERT_EQ(frame.result, S_OK);
    EXPECT_EQ(frame.bytes.size(), SampleFormatOf(mode).imageSize);
    EXPECT_TRUE(frame.cleanPoint);
  }
}

TEST_F(MediaSourceTest, AMatchingFrameArrivesByteForByte) {
  struct Case {
    const wchar_t* producerFormat;
    PixelLayout layout;
  };
  for (const Case& c : {Case{L"nv12", PixelLayout::Nv12}, Case{L"yuy2", PixelLayout::Yuy2},
                        Case{L"uyvy", PixelLayout::Uyvy}, Case{L"iyuv", PixelLayout::Iyuv}}) {
    SCOPED_TRACE(LayoutName(c.layout));
    ProducerProcess producer(BytesProducer(c.producerFormat, 640, 480));
    ASSERT_TRUE(producer.ready());
    Open();
    const CameraMode mode{c.layout, 640, 480, 333333};
    ASSERT_EQ(Choose(mode), S_OK);
    const std::vector<uint8_t> expected = PatternFrame(SampleFormatOf(mode).imageSize);
    for (int i = 0; i < 3; ++i) {
      const ReadFrame frame = ReadOneFrame(reader.Get());
      ASSERT_EQ(frame.result, S_OK);
      EXPECT_TRUE(frame.bytes == expected) << "sample " << i;
    }
    Close();
  }
}

TEST_F(MediaSourceTest, AFrameOfAnotherLayoutIsConvertedRight) {
  ProducerProcess producer(BytesProducer(L"nv12", 640, 480));
  ASSERT_TRUE(producer.ready());
  std::vector<uint8_t> producerPicture;
  const std::vector<uint8_t> sent = PatternFrame(640 * 480 * 3 / 2);
  ASSERT_TRUE(DecodeFrame(*FindFrameFormat("nv12"), 640, 480, sent.data(), sent.size(), producerPicture));
  Open();
  for (PixelLayout layout : {PixelLayout::Rgb32, PixelLayout::Yuy2, PixelLayout::Rgb24}) {
    SCOPED_TRACE(LayoutName(layout));
    ASSERT_EQ(Choose({layout, 640, 480, 333333}), S_OK);
    ReadFrame frame = ReadOneFrame(reader.Get());
    ASSERT_EQ(frame.result, S_OK);
    if (IsRgb(layout)) frame.bytes = FlipRows(frame.bytes, RowBytes(layout, 640));
    std::vector<uint8_t> received;
    ASSERT_TRUE(DecodeFrame(*FindFrameFormat(LayoutName(layout)), 640, 480, frame.bytes.data(), frame.bytes.size(),
                            received));
    EXPECT_LT(MeanDifference(received, producerPicture), 4.0);
  }
}

TEST_F(MediaSourceTest, WithoutAProducerTheNoticeShowsTheRightWayUp) {
  Open();
  ASSERT_EQ(Choose({PixelLayout::Rgb32, 1280, 720, 420000}), S_OK);
  const ReadFrame frame = ReadOneFrame(reader.Get());
  ASSERT_EQ(frame.result, S_OK);
  const auto notice = CurrentPlaceholderFrame();
  ASSERT_EQ(notice->width, 1280u);
  // The notice is stored as a bottom-up frame shows it; Media Foundation's
  // top-down rows carry it flipped.
  EXPECT_TRUE(FlipRows(frame.bytes, 1280 * 4) == notice->pixels);
}

TEST_F(MediaSourceTest, StampsFollowTheSystemClockAtTheTypesRate) {
  ProducerProcess producer(BytesProducer(L"nv12", 640, 480, 30));
  ASSERT_TRUE(producer.ready());
  Open();
  ASSERT_EQ(Choose({PixelLayout::Nv12, 640, 480, 333333}), S_OK);
  std::vector<ReadFrame> frames;
  const int64_t begin = MFGetSystemTime();
  while (MFGetSystemTime() - begin < 30000000) {
    ReadFrame frame = ReadOneFrame(reader.Get());
    ASSERT_EQ(frame.result, S_OK);
    frame.bytes.clear();
    frames.push_back(frame);
  }
  const double seconds = double(frames.back().receivedAt - frames.front().receivedAt) / 1e7;
  const double rate = double(frames.size() - 1) / seconds;
  std::printf("rate %.2f frames a second over %.1f s\n", rate, seconds);
  EXPECT_GT(rate, 30 * 0.8);
  EXPECT_LT(rate, 30 * 1.2);
  EXPECT_TRUE(frames.front().discontinuity) << "the first sample of a stream";
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].duration, 333333) << i;
    // Stamped when due, on the clock MFGetSystemTime reads: never after its
    // arrival, and not long before.
    EXPECT_LE(frames[i].time, frames[i].receivedAt) << i;
    EXPECT_GT(frames[i].time, frames[i].receivedAt - 5000000) << i;
    if (i > 0) {
      EXPECT_FALSE(frames[i].discontinuity) << i;
    }
  }
  const double stampedSeconds = double(frames.back().time - frames.front().time) / 1e7;
  EXPECT_NEAR(stampedSeconds, seconds, 0.25) << "stamps keep wall-clock time";
}

TEST_F(MediaSourceTest, TheProducerStoppingShowsTheNoticeAndItsReturnTheFramesAgain) {
  const std::vector<uint8_t> expected = PatternFrame(640 * 480 * 2);
  // It leaves as a producer should: "no frame" goes into the region.
  auto producer = std::make_unique<ProducerProcess>(BytesProducer(L"yuy2", 640, 480) + L" --stop-after 1500");
  ASSERT_TRUE(producer->ready());
  Open();
  ASSERT_EQ(Choose({PixelLayout::Yuy2, 640, 480, 333333}), S_OK);
  EXPECT_TRUE(ReadOneFrame(reader.Get()).bytes == expected);
  Sleep(2500);
  producer.reset();
  ReadOneFrame(reader.Get());  // may have been filled before the producer left
  ReadFrame during = ReadOneFrame(reader.Get());
  ASSERT_EQ(during.result, S_OK);
  EXPECT_EQ(during.bytes.size(), expected.size());
  EXPECT_FALSE(during.bytes == expected) << "the notice, once the producer has left";
  producer = std::make_unique<ProducerProcess>(BytesProducer(L"yuy2", 640, 480));
  ASSERT_TRUE(producer->ready());
  EXPECT_TRUE(ReadOneFrame(reader.Get()).bytes == expected);
}

TEST_F(MediaSourceTest, ShutdownLeavesNoObjectsOrHandles) {
  ProducerProcess producer(BytesProducer(L"nv12", 640, 480));
  ASSERT_TRUE(producer.ready());
  auto round = [&] {
    Open();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadOneFrame(reader.Get()).result, S_OK);
    Close();
  };
  round();  // Media Foundation's own work queues and threads start here
  Sleep(200);
  const LONG objects = dshow::LiveObjectCount();
  const size_t handles = CountOpenHandles();
  for (int i = 0; i < 5; ++i) round();
  Sleep(200);
  EXPECT_EQ(dshow::LiveObjectCount(), objects);
  EXPECT_EQ(objects, 0) << "no source, stream or activation object outlives Shutdown";
  EXPECT_LE(CountOpenHandles(), handles + 2) << "five more sources leave no handles behind";
  EXPECT_EQ(CountHandlesToObjectNamed(kFrameRegionName), 0u);
  EXPECT_EQ(CountHandlesToObjectNamed(L"VellomarVCamShared"), 0u) << "nor the global region";
  EXPECT_EQ(CountHandlesToObjectNamed(L"VellomarVCamSharedSource"), 0u);
}

}  // namespace
