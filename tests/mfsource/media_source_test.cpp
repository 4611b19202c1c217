// The Media Foundation source driven through Wine's real source reader, the
// way a Media Foundation camera application reads it: its native types,
// every mode, frames of a real producer process byte for byte or converted,
// the notice, the stamps and the rate, the producer going and coming back,
// and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "exchange/camera_identity.h"
#include "exchange/frame_geometry.h"
#include "exchange/frame_region_reader.h"
#include "mfsource/media_source.h"
#include "mfsource/media_types.h"
#include "stream/mode_table.h"
#include "stream/placeholder_frame.h"
#include "tests/mfsource/source_reader_support.h"
#include "tests/support/com_apartment.h"
#include "tests/support/frame_mark.h"
#include "tests/support/open_handles.h"
#include "tests/support/producer_process.h"
#include "pictures/frame_layouts.h"
#include "tools/producer/test_pattern.h"

using dshow::ComPtr;

namespace {

// Each test runs a real source and source reader in this process, mostly against a producer in a
// child process, and compares the samples that come out with what the producer was told to send.
// Frames of the byte pattern depend only on index and seed, so the expected picture can be
// computed here without knowing which frame arrived. The fixture owns the COM apartment, Media
// Foundation, the source and the reader; a test opens them, chooses a mode, then reads. A producer
// whose size and rate should lead the native types has to be ready before the source is opened.
// Times are in 100 ns units.
constexpr uint32_t kSeed = 57;

// The seed passed here must be the one PatternFrame uses, or no byte comparison can succeed. The
// default of 30 a second goes with the interval of 333333 that the tests choose. Callers append
// further options, each starting with its own space.
std::wstring BytesProducer(const wchar_t* format, int width, int height, int fps = 30) {
  return L"--pattern bytes --seed " + std::to_wstring(kSeed) + L" --format " + format + L" --width " +
         std::to_wstring(width) + L" --height " + std::to_wstring(height) + L" --fps " + std::to_wstring(fps);
}

// No frame number goes into the pattern, so one expected buffer serves for every sample of a
// stream. The count is that of the layout: 640 * 480 * 3 / 2 = 460800 bytes for NV12, 640 * 480 *
// 2 = 614400 for YUY2.
std::vector<uint8_t> PatternFrame(size_t count) {
  std::vector<uint8_t> frame(count);
  for (size_t i = 0; i < count; ++i) frame[i] = PatternByte(i, kSeed);
  return frame;
}

// A type that states no readable mode becomes a 0 by 0 Mjpg one, which equals no mode expected
// here, so the comparison fails instead of an empty optional being read.
CameraMode ModeOf(IMFMediaType* type) {
  const std::optional<CameraMode> mode = ModeOfMediaType(type);
  return mode ? *mode : CameraMode{PixelLayout::Mjpg, 0, 0, 0};
}

// These names are more than trace text: the conversion test hands them to FindFrameFormat, so they
// must stay names it knows.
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

// The mean absolute difference per byte: {10, 20} against {12, 16} gives (2 + 4) / 2 = 3. Buffers
// of unequal size, or empty ones, give 1e9, so that a missing picture fails an upper bound instead
// of passing as equal.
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

  // The reader is built on the source, so the source comes first. Each call makes a new source,
  // and a test that opens several calls Close in between.
  void Open() {
    ASSERT_EQ(mfsource::MediaSource::Create(source), S_OK);
    ASSERT_EQ(MFCreateSourceReaderFromMediaSource(source.Get(), nullptr, reader.Put()), S_OK);
  }
  // The reader goes first, so nothing asks for samples while the source shuts down. The result of
  // Shutdown is ignored because a source that is already shut down answers MF_E_SHUTDOWN. Calling
  // Close again, as TearDown does after a test that closed by itself, does nothing, since both
  // pointers are empty by then.
  void Close() {
    reader.Reset();
    if (source) source->Shutdown();
    source.Reset();
  }
  // Returns the first failure, be it from making the type or from the reader refusing it. It may
  // be called again on a reader that has already delivered samples; the conversion test changes
  // layouts that way.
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

  // The order of these members matters: they are destroyed from the last to the first, so the
  // reader and the source are released before Media Foundation ends, and that before the COM
  // apartment is left.
  ComApartment com{COINIT_MULTITHREADED};
  MediaFoundation mf;
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFSourceReader> reader;
};

// The order of layouts within each group of six types of one size and rate; the type at index 8 is
// the third of its group, 8 % 6 = 2, and so Rgb32.
constexpr PixelLayout kMediaFoundationOrder[] = {PixelLayout::Nv12, PixelLayout::Yuy2, PixelLayout::Rgb32,
                                                PixelLayout::Rgb24, PixelLayout::Uyvy, PixelLayout::Iyuv};

// The rate a type states, in frames a second; 0 when it is not a whole number.
UINT32 WholeRateOf(IMFMediaType* type) {
  UINT32 numerator = 0, denominator = 0;
  // The zero test has to stand before the remainder, which would otherwise divide by zero. A rate
  // of 30/1 gives 30, while 10000000/333333 leaves a remainder of 10 and gives 0, so a type must
  // state its rate as a proper ratio to count as whole.
  if (FAILED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &numerator, &denominator)) || denominator == 0 ||
      numerator % denominator != 0) {
    return 0;
  }
  return numerator / denominator;
}

// The sizes the types offer, each with the whole rates it offers, in order.
std::vector<std::pair<std::pair<int32_t, int32_t>, std::vector<UINT32>>> RatesBySize(
    const std::vector<ComPtr<IMFMediaType>>& types) {
  std::vector<std::pair<std::pair<int32_t, int32_t>, std::vector<UINT32>>> sizes;
  for (const auto& type : types) {
    const CameraMode mode = ModeOf(type.Get());
    const std::pair<int32_t, int32_t> size{mode.width, mode.height};
    // Only neighbours are grouped: a size that comes back after another one opens a second entry,
    // so the callers' rate checks also notice a size whose types are split up.
    if (sizes.empty() || sizes.back().first != size) sizes.push_back({size, {}});
    std::vector<UINT32>& rates = sizes.back().second;
    const UINT32 rate = WholeRateOf(type.Get());
    // Six layouts repeat each rate, so a rate is added once, where it is first seen; that keeps
    // the order of preference for the comparison.
    if (std::find(rates.begin(), rates.end(), rate) == rates.end()) rates.push_back(rate);
  }
  return sizes;
}

TEST_F(MediaSourceTest, NativeTypesAreTheModeTableNv12FirstAtTheProducersSizeAndRateThenTheCommonRates) {
  ProducerProcess producer(BytesProducer(L"yuy2", 640, 480, 25));
  ASSERT_TRUE(producer.ready());
  Open();
  const auto types = NativeTypes(reader.Get());
  CurrentFormat format;
  format.pixelFormat = LookupPixelFormat(int32_t(PixelLayout::Yuy2));
  format.width = 640;
  format.height = 480;
  // 25 frames a second: 10000000 / 25 = 400000.
  format.frameInterval = 400000;
  const std::vector<CameraMode> table = MediaFoundationOrder(BuildModeTable(format), true);
  ASSERT_EQ(types.size(), table.size()) << "every mode of the camera's table, and no other";
  // The loop below takes the expected layout from i % 6, which only holds if the list consists of
  // whole groups of six.
  ASSERT_EQ(types.size() % 6, 0u) << "six layouts at every size and rate";
  for (size_t i = 0; i < types.size(); ++i) {
    const CameraMode mode = ModeOf(types[i].Get());
    EXPECT_EQ(mode.layout, kMediaFoundationOrder[i % 6]) << i;
    EXPECT_EQ(mode, table[i]) << i;
  }
  EXPECT_EQ(ModeOf(types[0].Get()), (CameraMode{PixelLayout::Nv12, 640, 480, 400000}))
      << "the producer's size and 25 a second first";
  EXPECT_EQ(Current().layout, PixelLayout::Nv12) << "a client that chooses nothing gets NV12";
  EXPECT_EQ(WholeRateOf(types[0].Get()), 25u);
  for (const auto& [size, rates] : RatesBySize(types)) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    // 25 is a common rate as well. It moves to the front and is not listed a second time.
    EXPECT_EQ(rates, (std::vector<UINT32>{25, 30, 60, 24, 15})) << "the producer's rate, then the common ones";
  }
}

TEST_F(MediaSourceTest, WithoutAProducerEverySizeComesAtTheCommonRates720pAt30First) {
  Open();
  const auto types = NativeTypes(reader.Get());
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(ModeOf(types[0].Get()), (CameraMode{PixelLayout::Nv12, 1280, 720, 333333}));
  const auto sizes = RatesBySize(types);
  EXPECT_GE(sizes.size(), 7u);
  for (const auto& [size, rates] : sizes) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    // A 30 a second producer the Frame Server does not know yet can still
    // be streamed at its own rate, not the camera's 42 ms.
    EXPECT_EQ(rates, (std::vector<UINT32>{30, 60, 25, 24, 15}));
  }
}

TEST_F(MediaSourceTest, EveryNativeTypeIsComplete) {
  ProducerProcess producer(BytesProducer(L"nv12", 640, 480, 30));
  ASSERT_TRUE(producer.ready());
  Open();
  const auto types = NativeTypes(reader.Get());
  // Six layouts at five rates for at least seven sizes, 210 types.
  ASSERT_GE(types.size(), 6u * 5 * 7);
  for (size_t i = 0; i < types.size(); ++i) {
    IMFMediaType* type = types[i].Get();
    const CameraMode mode = ModeOf(type);
    SCOPED_TRACE(std::to_string(i) + ": " + LayoutName(mode.layout) + " " + std::to_string(mode.width) + "x" +
                 std::to_string(mode.height));
    // Zero is what ModeOf gives for an unreadable type; stopping here keeps the size and stride
    // checks below from working on a mode that does not exist.
    ASSERT_NE(mode.width, 0);
    EXPECT_EQ(MFGetAttributeUINT32(type, MF_MT_INTERLACE_MODE, 0), UINT32(MFVideoInterlace_Progressive));
    EXPECT_EQ(MFGetAttributeUINT32(type, MF_MT_ALL_SAMPLES_INDEPENDENT, FALSE), UINT32(TRUE));
    EXPECT_EQ(MFGetAttributeUINT32(type, MF_MT_FIXED_SIZE_SAMPLES, FALSE), UINT32(TRUE));
    EXPECT_EQ(MFGetAttributeUINT32(type, MF_MT_SAMPLE_SIZE, 0), UINT32(FrameLayoutBytes({mode.layout, mode.width,
                                                                                           mode.height})));
    // RGB rows run bottom-up, as the producer writes them: a negative
    // stride says so. The rest run top-down.
    const INT32 rowBytes = INT32(RowBytes(mode.layout, mode.width));
    // The attribute is stored unsigned, so the cast brings the sign back: an Rgb32 row 640 wide
    // has 2560 bytes, and -2560 is stored as 4294964736.
    EXPECT_EQ(INT32(MFGetAttributeUINT32(type, MF_MT_DEFAULT_STRIDE, 0)), IsRgb(mode.layout) ? -rowBytes : rowBytes);
    UINT32 aspectX = 0, aspectY = 0;
    EXPECT_EQ(MFGetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, &aspectX, &aspectY), S_OK);
    EXPECT_EQ(aspectX, 1u);
    EXPECT_EQ(aspectY, 1u);
    EXPECT_NE(WholeRateOf(type), 0u) << "30 a second and the common rates are whole";
  }
}

TEST_F(MediaSourceTest, EveryModeStreamsAFullFrameOfItsType) {
  Open();
  const auto types = NativeTypes(reader.Get());
  // The loop goes up to index 35, so 36 types must exist.
  ASSERT_GE(types.size(), 36u);
  // Each layout once, each at another rate or size (4K among them).
  for (size_t i = 0; i < 36; i += 7) {
    // A step of 7 through groups of six moves on by one group and one layout each time: indices 0,
    // 7, 14, 21, 28 and 35 give i % 6 of 0, 1, 2, 3, 4 and 5. A step of 6 would test NV12 only.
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
  // RGB among them: its types state the producer's bottom-up rows.
  for (const Case& c : {Case{L"nv12", PixelLayout::Nv12}, Case{L"yuy2", PixelLayout::Yuy2},
                        Case{L"uyvy", PixelLayout::Uyvy}, Case{L"iyuv", PixelLayout::Iyuv},
                        Case{L"rgb32", PixelLayout::Rgb32}, Case{L"rgb24", PixelLayout::Rgb24}}) {
    SCOPED_TRACE(LayoutName(c.layout));
    const CameraMode mode{c.layout, 640, 480, 333333};
    // The exact size of the layout is given to the producer as its data length and is used for the
    // expected frame too, so both sides agree on how many bytes count.
    const size_t frameBytes = SampleFormatOf(mode).imageSize;
    ProducerProcess producer(BytesProducer(c.producerFormat, 640, 480) + L" --data-length " +
                             std::to_wstring(frameBytes));
    ASSERT_TRUE(producer.ready());
    Open();
    ASSERT_EQ(Choose(mode), S_OK);
    const std::vector<uint8_t> expected = PatternFrame(frameBytes);
    for (int i = 0; i < 3; ++i) {
      const ReadFrame frame = ReadOneFrame(reader.Get());
      ASSERT_EQ(frame.result, S_OK);
      EXPECT_TRUE(frame.bytes == expected) << "sample " << i;
    }
    // Closed within the loop, while this case's producer still lives, so that the next case gets a
    // new source along with its new producer.
    Close();
  }
}

TEST_F(MediaSourceTest, AFrameOfAnotherLayoutIsConvertedRight) {
  ProducerProcess producer(BytesProducer(L"nv12", 640, 480));
  ASSERT_TRUE(producer.ready());
  std::vector<uint8_t> producerPicture;
  const std::vector<uint8_t> sent = PatternFrame(640 * 480 * 3 / 2);
  // The sent and the received frame are both decoded by the same function before they are
  // compared, because bytes of different layouts cannot be compared directly.
  ASSERT_TRUE(DecodeFrame(*FindFrameFormat("nv12"), 640, 480, sent.data(), sent.size(), producerPicture));
  Open();
  for (PixelLayout layout : {PixelLayout::Rgb32, PixelLayout::Yuy2, PixelLayout::Rgb24}) {
    SCOPED_TRACE(LayoutName(layout));
    ASSERT_EQ(Choose({layout, 640, 480, 333333}), S_OK);
    const ReadFrame frame = ReadOneFrame(reader.Get());
    ASSERT_EQ(frame.result, S_OK);
    std::vector<uint8_t> received;
    ASSERT_TRUE(DecodeFrame(*FindFrameFormat(LayoutName(layout)), 640, 480, frame.bytes.data(), frame.bytes.size(),
                            received));
    // Not an exact match: going through another layout rounds values and may average colour
    // between neighbouring pixels. A mean of 4 steps out of 255 leaves room for that.
    EXPECT_LT(MeanDifference(received, producerPicture), 4.0);
  }
}

TEST_F(MediaSourceTest, WithoutAProducerTheNoticeShowsTheRightWayUp) {
  Open();
  ASSERT_EQ(Choose({PixelLayout::Rgb32, 1280, 720, 333333}), S_OK);
  const ReadFrame frame = ReadOneFrame(reader.Get());
  ASSERT_EQ(frame.result, S_OK);
  const auto notice = CurrentPlaceholderFrame();
  // The mode chosen above has the notice's own size and layout, so the bytes can be compared
  // without any scaling or conversion.
  ASSERT_EQ(notice->width, 1280u);
  // The notice is stored as a bottom-up frame shows it, and the type's
  // negative stride says the rows run bottom-up.
  EXPECT_TRUE(frame.bytes == notice->pixels);
  // A client that follows the stride reads the top row first.
  ComPtr<IMFMediaType> type;
  ASSERT_EQ(reader->GetCurrentMediaType(kVideo, type.Put()), S_OK);
  EXPECT_EQ(INT32(MFGetAttributeUINT32(type.Get(), MF_MT_DEFAULT_STRIDE, 0)), -1280 * 4);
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
    // Only the times and flags are needed later; some 90 frames of 460800 bytes would otherwise
    // stay in memory.
    frame.bytes.clear();
    frames.push_back(frame);
  }
  const double seconds = double(frames.back().receivedAt - frames.front().receivedAt) / 1e7;
  // Frames less one, because the time from the first to the last covers that many intervals: 91
  // frames over 3.0 s are 90 intervals, 30 a second.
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
    // No more than half a second old on arrival.
    EXPECT_GT(frames[i].time, frames[i].receivedAt - 5000000) << i;
    if (i > 0) {
      EXPECT_FALSE(frames[i].discontinuity) << i;
    }
  }
  const double stampedSeconds = double(frames.back().time - frames.front().time) / 1e7;
  // Checks for drift: stamps that simply added up the nominal interval would part from the
  // arrivals whenever samples come slower than that.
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
  // Longer than the 1500 ms after which the producer stops, so it has left by the time of the next
  // read.
  Sleep(2500);
  producer.reset();
  ReadOneFrame(reader.Get());  // may have been filled before the producer left
  ReadFrame during = ReadOneFrame(reader.Get());
  ASSERT_EQ(during.result, S_OK);
  EXPECT_EQ(during.bytes.size(), expected.size());
  // Only the difference is checked, since the notice arrives here converted to YUY2 and scaled to
  // 640x480, not as its stored pixels.
  EXPECT_FALSE(during.bytes == expected) << "the notice, once the producer has left";
  producer = std::make_unique<ProducerProcess>(BytesProducer(L"yuy2", 640, 480));
  ASSERT_TRUE(producer->ready());
  EXPECT_TRUE(ReadOneFrame(reader.Get()).bytes == expected);
}

// The SDK's producer tool killed, as a crash ends it, while a Media
// Foundation client reads its frames through the global region: within a
// second the notice, only the notice until another producer sends, then
// that producer's frames, whole and changing.
TEST_F(MediaSourceTest, AKilledProducerGivesWayToTheNoticeThenToTheNextProducer) {
  // Held by pointer so that it can be killed in the middle of the test. Size and layout are those
  // of the notice, which lets each sample be compared with the notice's pixels directly.
  auto first = std::make_unique<ProducerProcess>(L"--format rgb32 --width 1280 --height 720 --pattern bars --fps 30");
  ASSERT_TRUE(first->ready());
  Open();
  ASSERT_EQ(Choose({PixelLayout::Rgb32, 1280, 720, 333333}), S_OK);
  const std::vector<uint8_t>& notice = CurrentPlaceholderFrame()->pixels;
  // Long enough for the producer to copy its frames into the global region
  // and for the source to read them there.
  const int64_t warm = MFGetSystemTime();
  while (MFGetSystemTime() - warm < 25000000) {
    const ReadFrame frame = ReadOneFrame(reader.Get());
    ASSERT_EQ(frame.result, S_OK);
    EXPECT_FALSE(frame.bytes == notice);
  }
  FrameRegionReader global(CameraIdentityOf(1).globalFrame, CameraIdentityOf(1));
  // A region that cannot be read counts as a data length of 0, the same as "no frame", so either
  // one fails here.
  ASSERT_NE(global.ReadFrameHeader().value_or(FrameRegionHeader{}).dataLength, 0)
      << "frames come through the global region";

  const int64_t killedAt = MFGetSystemTime();
  first.reset();  // TerminateProcess
  int64_t noticeAt = 0;
  size_t otherAfterNotice = 0;
  // The loop runs its full 2.5 s and does not end at the first notice, because an old frame that
  // comes back afterwards must be counted too.
  while (MFGetSystemTime() - killedAt < 25000000) {
    const ReadFrame frame = ReadOneFrame(reader.Get());
    ASSERT_EQ(frame.result, S_OK);
    const bool isNotice = frame.bytes == notice;
    if (isNotice && noticeAt == 0) noticeAt = frame.receivedAt;
    if (!isNotice && noticeAt != 0) ++otherAfterNotice;
  }
  ASSERT_NE(noticeAt, 0) << "the dead producer's last frame stayed";
  std::printf("[ figures ] the notice %.0f ms after the producer was killed\n", (noticeAt - killedAt) / 1e4);
  // 1.2 s: the promised second and a little for delivery.
  EXPECT_LE(noticeAt - killedAt, 12000000);
  EXPECT_EQ(otherAfterNotice, 0u) << "only the notice until the next producer";

  ProducerProcess next(kProtocolOnly, L"--lock --tag --seed 7 --width 1280 --height 720");
  ASSERT_TRUE(next.ready());
  const int64_t nextAt = MFGetSystemTime();
  int64_t firstFrameAt = 0;
  std::set<uint32_t> marks;
  size_t torn = 0;
  while (MFGetSystemTime() - nextAt < 25000000) {
    const ReadFrame frame = ReadOneFrame(reader.Get());
    ASSERT_EQ(frame.result, S_OK);
    // Sorts each sample three ways. A mark other than 0 is a whole frame of the new producer; no
    // mark but the notice's bytes is expected until the source has found the new region; anything
    // else is a frame mixed from two and counts as torn.
    const uint32_t mark = WholeFrameMark(frame.bytes.data(), frame.bytes.size());
    if (mark != 0) {
      marks.insert(mark);
      if (firstFrameAt == 0) firstFrameAt = frame.receivedAt;
    } else if (!(frame.bytes == notice)) {
      ++torn;
    }
  }
  ASSERT_NE(firstFrameAt, 0) << "the next producer's frames never came";
  std::printf("[ figures ] the next producer's first frame %.0f ms after it started, %u distinct\n",
              (firstFrameAt - nextAt) / 1e4, unsigned(marks.size()));
  // 1.5 s: up to one second until the source looks again, and half a second for the frame to
  // arrive.
  EXPECT_LE(firstFrameAt - nextAt, 15000000) << "the source looks for another region once a second";
  // A single frame delivered over and over would leave one mark in the set, so this shows that the
  // frames move on.
  EXPECT_GE(marks.size(), 10u);
  EXPECT_EQ(torn, 0u);
}

TEST_F(MediaSourceTest, ShutdownLeavesNoObjectsOrHandles) {
  ProducerProcess producer(BytesProducer(L"nv12", 640, 480));
  ASSERT_TRUE(producer.ready());
  auto round = [&] {
    Open();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadOneFrame(reader.Get()).result, S_OK);
    Close();
  };
  // Handles that Media Foundation opens once and keeps must be part of the baseline, or they would
  // look like a leak of the rounds below.
  round();  // Media Foundation's own work queues and threads start here
  // Threads that are still ending get time to let go of their handles before the count.
  Sleep(200);
  const LONG objects = dshow::LiveObjectCount();
  const size_t handles = CountOpenHandles();
  for (int i = 0; i < 5; ++i) round();
  Sleep(200);
  EXPECT_EQ(dshow::LiveObjectCount(), objects);
  EXPECT_EQ(objects, 0) << "no source, stream or activation object outlives Shutdown";
  // The slack of 2 is smaller than the number of rounds: one handle leaked by each source would
  // add 5 and fail.
  EXPECT_LE(CountOpenHandles(), handles + 2) << "five more sources leave no handles behind";
  // Looked up by name, with no slack, so that one region left open cannot hide within the
  // allowance above.
  EXPECT_EQ(CountHandlesToObjectNamed(kFrameRegionName), 0u);
  EXPECT_EQ(CountHandlesToObjectNamed(L"VellomarVCamShared"), 0u) << "nor the global region";
  EXPECT_EQ(CountHandlesToObjectNamed(L"VellomarVCamSharedSource"), 0u);
}

}  // namespace
