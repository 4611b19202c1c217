// One sample filled the way the streaming thread fills it, on real samples
// from Wine's memory allocator, with a real producer process or none.
#include <gtest/gtest.h>
#include <dshow.h>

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
  REFERENCE_TIME streamTime_ = 0;
};

TEST_F(FrameDeliveryTest, WithoutAProducerTheSampleCarriesThePlaceholder) {
  for (long size : {3686400L, 614400L}) {
    SCOPED_TRACE(size);
    RealSample sample(size);
    ASSERT_EQ(FillVideoSample(sample.get(), 420000, streamTime_, reader_), S_OK);
    const auto& pixels = CurrentPlaceholderFrame()->pixels;
    EXPECT_EQ(sample.Bytes(), std::vector<uint8_t>(pixels.begin(), pixels.begin() + size));
    EXPECT_EQ(CaptureFlag(), 0) << "the placeholder does not mark the camera in use";
    EXPECT_EQ(reader_.currentFormat.dataLength, 0);
  }
}

TEST_F(FrameDeliveryTest, AProducerFrameIsCopiedUnchangedUpToTheSamplesSize) {
  struct Case {
    const char* name;
    const wchar_t* producer;
    long sampleSize;
    bool zeroActualLength;
    size_t copied;  // pattern bytes expected at the start; the rest keep their content
  };
  const Case cases[] = {
      {"smaller frame", L"--width 640 --height 480 --format 0 --data-length 614400", 3686400, false, 614400},
      {"larger frame", L"--width 100 --height 25 --format 0 --data-length 5000", 1000, false, 1000},
      {"negative length", L"--width 16 --height 16 --data-length -5 --region-size 4096", 4096, false, 0},
      {"sample with no data", L"--width 16 --height 16 --data-length 512", 4096, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProducerProcess producer(std::wstring(c.producer) + L" --seed " + std::to_wstring(kSeed));
    ASSERT_TRUE(producer.ready());
    ClearCaptureFlag();
    // A reader of its own: a kept handle would keep the last case's region.
    FrameRegionReader reader;
    RealSample sample(c.sampleSize);
    if (c.zeroActualLength) sample.get()->SetActualDataLength(0);
    const long actualBefore = sample.get()->GetActualDataLength();

    ASSERT_EQ(FillVideoSample(sample.get(), 420000, streamTime_, reader), S_OK);

    std::vector<uint8_t> expected(c.sampleSize, kOldContent);
    for (size_t i = 0; i < c.copied; ++i) expected[i] = PatternByte(i, kSeed);
    EXPECT_EQ(sample.Bytes(), expected);
    EXPECT_EQ(CaptureFlag(), 1);
    EXPECT_EQ(sample.get()->GetActualDataLength(), actualBefore) << "the fill never sets the length";
  }
}

TEST_F(FrameDeliveryTest, TimeStampsCountSamplesByTheIntervalGiven) {
  RealSample sample(64);
  struct Step {
    REFERENCE_TIME interval, start, stop;
  };
  const Step steps[] = {{420000, 0, 420000}, {420000, 420000, 840000}, {333333, 840000, 1173333}};
  for (const Step& step : steps) {
    ASSERT_EQ(FillVideoSample(sample.get(), step.interval, streamTime_, reader_), S_OK);
    REFERENCE_TIME start = -1, stop = -1;
    EXPECT_EQ(sample.get()->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, step.start);
    EXPECT_EQ(stop, step.stop);
    EXPECT_EQ(sample.get()->IsSyncPoint(), S_OK);
  }
  EXPECT_EQ(streamTime_, 1173333);
}

}  // namespace
