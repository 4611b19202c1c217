// What a repeated sample carries: the picture the camera itself delivered,
// never bytes read back from a sample's buffer (which the client may have
// changed), and never a frame its producer died while writing.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "exchange/frame_counter.h"
#include "sdk/src/frame_region_writer.h"
#include "stream/frame_delivery.h"
#include "stream/placeholder_frame.h"
#include "tests/stream/delivery_fixture.h"
#include "tests/support/com_apartment.h"
#include "tools/producer/test_pattern.h"
#include "win32/mapped_view.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
constexpr FrameRegionHeader kRgbHeader{0, 0, 333333, kWidth, kHeight, int32_t(kFrameBytes), 1};
constexpr SampleFormat kSameFormat{{PixelLayout::Rgb32, kWidth, kHeight}, kFrameBytes};

using FrameRepeatTest = DeliveryTest;

std::vector<uint8_t> Pattern(uint32_t seed) {
  std::vector<uint8_t> frame(kFrameBytes);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = PatternByte(i, seed);
  return frame;
}

// A client that draws over every sample in place, as apps that add an
// overlay in the grabber's callback do. The repeat that follows, in the
// same buffer, while the producer holds its mutex (so that the fill must
// repeat), carries the picture as the camera delivered it.
TEST_F(FrameRepeatTest, AClientsEditsNeverComeBack) {
  enum class Producer { Numbered, Older, NoFrame };
  const struct {
    const char* name;
    Producer producer;
    SampleFormat format;
  } cases[] = {
      {"a numbered frame in the client's own format", Producer::Numbered, kSameFormat},
      {"a numbered frame, converted", Producer::Numbered, Yuy2(160, 120)},
      {"an older producer's frame", Producer::Older, kSameFormat},
      {"an older producer's frame, converted", Producer::Older, Yuy2(160, 120)},
      {"the notice", Producer::NoFrame, Yuy2(160, 120)},
  };
  const std::vector<uint8_t> frame = Pattern(9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRegionWriter writer(DWORD(28 + kFrameBytes));
    ASSERT_TRUE(writer.ok());
    const bool written = c.producer == Producer::Numbered ? writer.WriteNumbered(kRgbHeader, frame.data(), frame.size())
                         : c.producer == Producer::Older  ? writer.Write(kRgbHeader, frame.data(), frame.size())
                                                          : writer.Write(FrameRegionHeader{}, nullptr, 0);
    ASSERT_TRUE(written);
    FrameRegionReader reader;
    FrameDelivery delivery(reader);
    Buffer sample(c.format.imageSize);
    FillInto(delivery, sample, c.format);
    const std::vector<uint8_t> delivered = sample.Bytes();
    for (int edit = 0; edit < 3; ++edit) {
      std::memset(sample.data(), 0x5A, 4096);
      MutexHolder held;
      const FillOutcome repeated = delivery.Fill(sample.data(), sample.size(), c.format, 30);
      EXPECT_TRUE(repeated.repeated);
      EXPECT_TRUE(sample.Bytes() == delivered) << "the client's edit came back in repeat " << edit;
    }
  }
}

// Another thread of this process plays a producer that dies in the middle
// of a frame: it writes the next frame's header and half its bytes while
// owning the producer's mutex, and ends without releasing it.
void DieWhileWriting(uint32_t counter, uint8_t value) {
  std::thread([&] {
    win32::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kFrameMutexName));
    WaitForSingleObject(mutex.get(), kSharedMutexTimeoutMs);
    win32::UniqueHandle region(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kFrameRegionName));
    win32::MappedView view(region.get(), FILE_MAP_ALL_ACCESS);
    FrameRegionHeader header = kRgbHeader;
    header.frameCounter = int32_t(counter);
    header.numberingTag = kFrameNumberingTag;
    std::memcpy(view.data(), &header, sizeof header);
    std::memset(view.data() + sizeof header, value, kFrameBytes / 2);
  }).join();
}

// The half frame is never shown nor kept: the client gets the last whole
// picture or the notice until a producer writes a whole frame again, which
// is then shown.
TEST_F(FrameRepeatTest, AFrameItsProducerDiedWritingIsNeverShown) {
  const SampleFormat formats[] = {kSameFormat, Yuy2(160, 120)};
  for (const SampleFormat& format : formats) {
    SCOPED_TRACE(format.imageSize);
    FrameRegionWriter writer(DWORD(28 + kFrameBytes));
    ASSERT_TRUE(writer.ok());
    FrameRegionReader reader;
    FrameDelivery delivery(reader);
    Buffer sample(format.imageSize);
    ASSERT_TRUE(writer.WriteNumbered(FrameRegionHeader{}, nullptr, 0));
    FillInto(delivery, sample, format);
    const std::vector<uint8_t> notice = sample.Bytes();
    const std::vector<uint8_t> whole(kFrameBytes, 0x20);
    ASSERT_TRUE(writer.WriteNumbered(kRgbHeader, whole.data(), whole.size()));
    FillInto(delivery, sample, format);
    const std::vector<uint8_t> shownWhole = sample.Bytes();

    DieWhileWriting(NextFrameCounter(writer.lastCounter()), 0xC0);
    int wholeAgain = 0;
    for (int i = 0; i < 3; ++i) {
      FillInto(delivery, sample, format);
      const std::vector<uint8_t> shown = sample.Bytes();
      EXPECT_TRUE(shown == shownWhole || shown == notice) << "sample " << i << " after the producer died";
      wholeAgain += shown == shownWhole;
    }
    std::printf("[ figures ] after a producer died writing: %d of 3 samples the last whole picture, the rest the "
                "notice\n", wholeAgain);
    // A later producer goes on from the numbers in the region.
    FrameRegionWriter later(DWORD(28 + kFrameBytes));
    const std::vector<uint8_t> next(kFrameBytes, 0x60);
    ASSERT_TRUE(later.WriteNumbered(kRgbHeader, next.data(), next.size()));
    Buffer expected(format.imageSize);
    FrameRegionReader freshReader;
    FrameDelivery fresh(freshReader);
    FillInto(fresh, expected, format);
    FillInto(delivery, sample, format);
    EXPECT_TRUE(sample.Bytes() == expected.Bytes()) << "the next whole frame is shown";
    EXPECT_TRUE(expected.Bytes() != shownWhole);
  }
}

}  // namespace
