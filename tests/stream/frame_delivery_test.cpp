// One sample filled the way the streaming thread fills it, on real samples
// from Wine's memory allocator, with a real producer process or none.
#include <gtest/gtest.h>
#include <dshow.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "dshow/com_ptr.h"
#include "exchange/capture_flag.h"
#include "stream/frame_delivery.h"
#include "stream/placeholder_frame.h"
#include "tests/support/capture_flag_support.h"
#include "tests/support/com_apartment.h"
#include "tests/support/producer_process.h"
#include "tools/producer/test_pattern.h"

using dshow::ComPtr;

namespace {

constexpr uint8_t kOldContent = 0xEE;
constexpr uint32_t kSeed = 21;

// A committed allocator with one buffer of the given size, and its sample,
// pre-filled so a test can see which bytes the fill left alone.
class RealSample {
 public:
  explicit RealSample(long size) {
    EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               allocator_.PutVoid()),
              S_OK);
    ALLOCATOR_PROPERTIES request = {1, size, 1, 0}, actual;
    EXPECT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(allocator_->Commit(), S_OK);
    EXPECT_EQ(allocator_->GetBuffer(sample_.Put(), nullptr, nullptr, 0), S_OK);
    BYTE* buffer = nullptr;
    sample_->GetPointer(&buffer);
    std::memset(buffer, kOldContent, sample_->GetSize());
  }
  ~RealSample() {
    sample_.Reset();
    allocator_->Decommit();
  }
  IMediaSample* get() const { return sample_.Get(); }
  std::vector<uint8_t> Bytes() const {
    BYTE* buffer = nullptr;
    sample_->GetPointer(&buffer);
    return std::vector<uint8_t>(buffer, buffer + sample_->GetSize());
  }

 private:
  ComPtr<IMemAllocator> allocator_;
  ComPtr<IMediaSample> sample_;
};

constexpr FrameGeometry kRgb32Hd{PixelLayout::Rgb32, 1280, 720};
constexpr SampleFormat kPlaceholderFormat{kRgb32Hd, 3686400};

SampleFormat Yuy2(int width, int height) {
  return {{PixelLayout::Yuy2, width, height}, size_t(width) * height * 2};
}

class FrameDeliveryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    LoadPlaceholderFrame();
    ASSERT_EQ(CurrentPlaceholderFrame()->pixels.size(), 3686400u);
    RaiseCaptureFlag();  // makes sure the region exists, so a cleared flag reads 0
    ClearCaptureFlag();
  }

  ComApartment apartment_;
  FrameRegionReader reader_;
  FrameDelivery delivery_{reader_};
  REFERENCE_TIME streamTime_ = 0;
};

TEST_F(FrameDeliveryTest, WithoutAProducerTheSampleCarriesThePlaceholder) {
  for (long size : {3686400L, 614400L}) {
    SCOPED_TRACE(size);
    RealSample sample(size);
    ASSERT_EQ(delivery_.Fill(sample.get(), kPlaceholderFormat, 420000, streamTime_), S_OK);
    const auto& pixels = CurrentPlaceholderFrame()->pixels;
    EXPECT_EQ(sample.Bytes(), std::vector<uint8_t>(pixels.begin(), pixels.begin() + size));
    EXPECT_EQ(CaptureFlag(), 0) << "the placeholder does not mark the camera in use";
  }
}

TEST_F(FrameDeliveryTest, AMatchingFrameIsCopiedUnchangedUpToTheSamplesSize) {
  struct Case {
    const char* name;
    const wchar_t* producer;
    SampleFormat format;
    long sampleSize;
    bool zeroActualLength;
    size_t copied;  // pattern bytes expected at the start; the rest keep their content
  };
  const Case cases[] = {
      {"larger sample", L"--width 640 --height 480 --format 0 --data-length 614400", Yuy2(640, 480), 3686400,
       false, 614400},
      {"smaller sample", L"--width 100 --height 25 --format 0 --data-length 5000", Yuy2(100, 25), 1000, false,
       1000},
      // A length of 0 left from the buffer's last use does not stop the fill.
      {"sample left with no data", L"--width 16 --height 16 --data-length 512", Yuy2(16, 16), 4096, true, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProducerProcess producer(std::wstring(c.producer) + L" --seed " + std::to_wstring(kSeed));
    ASSERT_TRUE(producer.ready());
    ClearCaptureFlag();
    // A reader of its own: a kept handle would keep the last case's region.
    FrameRegionReader reader;
    FrameDelivery delivery(reader);
    RealSample sample(c.sampleSize);
    if (c.zeroActualLength) sample.get()->SetActualDataLength(0);

    ASSERT_EQ(delivery.Fill(sample.get(), c.format, 420000, streamTime_), S_OK);

    std::vector<uint8_t> expected(c.sampleSize, kOldContent);
    for (size_t i = 0; i < c.copied; ++i) expected[i] = PatternByte(i, kSeed);
    EXPECT_EQ(sample.Bytes(), expected);
    EXPECT_EQ(sample.get()->GetActualDataLength(), long(std::min(c.format.imageSize, size_t(c.sampleSize))));
    EXPECT_EQ(CaptureFlag(), 1);
  }
}

// Headers whose bytes cannot be shown as they claim: the sample gets the
// placeholder, converted into the connection's layout, and never more than
// the region holds is read.
TEST_F(FrameDeliveryTest, AFrameThatCannotBeShownGivesThePlaceholder) {
  const wchar_t* producers[] = {
      L"--width 16 --height 16 --data-length -5 --region-size 4096",
      L"--width 640 --height 480 --format 0 --data-length 1000",            // shorter than its layout
      L"--width 640 --height 480 --format 0 --data-length 614400 --region-size 4096",  // region ends early
      L"--width 641 --height 480 --format 0 --data-length 615360",          // a width YUY2 cannot have
      L"--width 320 --height 240 --format 7 --data-length 2000",            // MJPG into an uncompressed stream
  };
  FrameRegionReader placeholderReader;
  FrameDelivery placeholderDelivery(placeholderReader);
  RealSample reference(614400);
  ASSERT_EQ(placeholderDelivery.Fill(reference.get(), Yuy2(640, 480), 420000, streamTime_), S_OK);
  const std::vector<uint8_t> notice = reference.Bytes();
  for (const wchar_t* options : producers) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(options)));
    ProducerProcess producer(options);
    ASSERT_TRUE(producer.ready());
    FrameRegionReader reader;
    FrameDelivery delivery(reader);
    RealSample sample(614400);
    ASSERT_EQ(delivery.Fill(sample.get(), Yuy2(640, 480), 420000, streamTime_), S_OK);
    EXPECT_TRUE(sample.Bytes() == notice) << "expected the converted placeholder";
  }
}

TEST_F(FrameDeliveryTest, CompressedBytesReachOnlyTheirOwnConnectionWithTheirTrueLength) {
  const SampleFormat mjpg{{PixelLayout::Mjpg, 320, 240}, 230400};
  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  RealSample sample(230400);
  {
    // Before any MJPG frame, an MJPG connection gets no bytes.
    ProducerProcess rgb(L"--width 320 --height 240 --format 1 --data-length 307200");
    ASSERT_TRUE(rgb.ready());
    ASSERT_EQ(delivery.Fill(sample.get(), mjpg, 420000, streamTime_), S_OK);
    EXPECT_EQ(sample.get()->GetActualDataLength(), 0);
    EXPECT_EQ(sample.Bytes(), std::vector<uint8_t>(230400, kOldContent));
  }
  FrameRegionReader mjpgReader;
  FrameDelivery mjpgDelivery(mjpgReader);
  {
    ProducerProcess producer(L"--width 320 --height 240 --format 7 --data-length 20675 --seed 3");
    ASSERT_TRUE(producer.ready());
    ASSERT_EQ(mjpgDelivery.Fill(sample.get(), mjpg, 420000, streamTime_), S_OK);
    EXPECT_EQ(sample.get()->GetActualDataLength(), 20675) << "the frame's own length, not the buffer's";
    const std::vector<uint8_t> bytes = sample.Bytes();
    for (size_t i = 0; i < 20675; ++i) ASSERT_EQ(bytes[i], PatternByte(i, 3)) << i;
  }
  // The producer is gone: the last MJPG frame is repeated, never the
  // placeholder's pixels.
  ProducerProcess stopped(L"--width 320 --height 240 --format 7 --data-length 0");
  ASSERT_TRUE(stopped.ready());
  RealSample next(230400);
  ASSERT_EQ(mjpgDelivery.Fill(next.get(), mjpg, 420000, streamTime_), S_OK);
  EXPECT_EQ(next.get()->GetActualDataLength(), 20675);
  const std::vector<uint8_t> repeated = next.Bytes();
  for (size_t i = 0; i < 20675; ++i) ASSERT_EQ(repeated[i], PatternByte(i, 3)) << i;
}

TEST_F(FrameDeliveryTest, ACompressedFrameLargerThanTheBufferIsNeverCut) {
  ProducerProcess producer(L"--width 320 --height 240 --format 7 --data-length 300000 --seed 4");
  ASSERT_TRUE(producer.ready());
  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  RealSample sample(230400);
  ASSERT_EQ(delivery.Fill(sample.get(), {{PixelLayout::Mjpg, 320, 240}, 230400}, 420000, streamTime_), S_OK);
  EXPECT_EQ(sample.get()->GetActualDataLength(), 0) << "no frame of its own yet: no bytes, not a broken JPEG";
}

TEST_F(FrameDeliveryTest, TimeStampsCountSamplesByTheIntervalGiven) {
  RealSample sample(64);
  const SampleFormat tiny = Yuy2(4, 4);
  struct Step {
    REFERENCE_TIME interval, start, stop;
  };
  const Step steps[] = {{420000, 0, 420000}, {420000, 420000, 840000}, {333333, 840000, 1173333}};
  for (const Step& step : steps) {
    ASSERT_EQ(delivery_.Fill(sample.get(), tiny, step.interval, streamTime_), S_OK);
    REFERENCE_TIME start = -1, stop = -1;
    EXPECT_EQ(sample.get()->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, step.start);
    EXPECT_EQ(stop, step.stop);
    EXPECT_EQ(sample.get()->IsSyncPoint(), S_OK);
  }
  EXPECT_EQ(streamTime_, 1173333);
}

}  // namespace
