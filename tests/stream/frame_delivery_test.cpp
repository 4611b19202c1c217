// One sample's buffer filled the way the streaming thread fills it, with a
// real producer process or none, or the producer's own writer in this
// process where a test must place frames exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "sdk/src/frame_region_writer.h"
#include "stream/frame_delivery.h"
#include "stream/placeholder_frame.h"
#include "tests/stream/delivery_fixture.h"
#include "tests/support/com_apartment.h"
#include "win32/named_mutex_lock.h"
#include "tests/support/producer_process.h"
#include "tools/producer/test_pattern.h"

namespace {

constexpr uint32_t kSeed = 21;

class FrameDeliveryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    LoadPlaceholderFrame();
    ASSERT_EQ(CurrentPlaceholderFrame()->pixels.size(), 3686400u);
  }

  ComApartment apartment_;
  // The tests write as the camera's producer, which owns the producer lock
  // while it sends: numbered frames count only then.
  win32::NamedMutexLock producerLock_{kProducerLockName, 0};
  FrameRegionReader reader_;
  FrameDelivery delivery_{reader_};
};

TEST_F(FrameDeliveryTest, WithoutAProducerTheSampleCarriesThePlaceholder) {
  for (long size : {3686400L, 614400L}) {
    SCOPED_TRACE(size);
    Buffer sample(size);
    const FillOutcome filled = FillInto(delivery_, sample, kPlaceholderFormat);
    const auto& pixels = CurrentPlaceholderFrame()->pixels;
    EXPECT_EQ(sample.Bytes(), std::vector<uint8_t>(pixels.begin(), pixels.begin() + size));
    EXPECT_TRUE(sample.GuardIntact());
    EXPECT_FALSE(filled.producerFrame);
  }
}

TEST_F(FrameDeliveryTest, AMatchingFrameIsCopiedUnchangedAndTheSampleCarriesExactlyOneFrame) {
  struct Case {
    const char* name;
    const wchar_t* producer;
    SampleFormat format;
    size_t bufferSize;
  };
  const Case cases[] = {
      {"larger buffer", L"--width 640 --height 480 --format 0 --data-length 614400", Yuy2(640, 480), 3686400},
      {"buffer of the frame's size", L"--width 16 --height 16 --data-length 512", Yuy2(16, 16), 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProducerProcess producer(std::wstring(c.producer) + L" --seed " + std::to_wstring(kSeed));
    ASSERT_TRUE(producer.ready());
    // A reader of its own: a kept handle would keep the last case's region.
    FrameRegionReader reader;
    FrameDelivery delivery(reader);
    Buffer sample(c.bufferSize);

    const FillOutcome filled = FillInto(delivery, sample, c.format);

    std::vector<uint8_t> expected(c.bufferSize, kOldContent);
    for (size_t i = 0; i < c.format.imageSize; ++i) expected[i] = PatternByte(i, kSeed);
    EXPECT_EQ(sample.Bytes(), expected);
    EXPECT_EQ(filled.length, c.format.imageSize);
    EXPECT_TRUE(filled.producerFrame);
    EXPECT_TRUE(filled.syncPoint);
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
  Buffer reference(614400);
  FillInto(placeholderDelivery, reference, Yuy2(640, 480));
  const std::vector<uint8_t> notice = reference.Bytes();
  for (const wchar_t* options : producers) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(options)));
    ProducerProcess producer(options);
    ASSERT_TRUE(producer.ready());
    FrameRegionReader reader;
    FrameDelivery delivery(reader);
    Buffer sample(614400);
    EXPECT_EQ(FillInto(delivery, sample, Yuy2(640, 480)).length, 614400u);
    EXPECT_TRUE(sample.Bytes() == notice) << "expected the converted placeholder";
    EXPECT_TRUE(sample.GuardIntact());
  }
}

TEST_F(FrameDeliveryTest, CompressedBytesReachOnlyTheirOwnConnectionWithTheirTrueLength) {
  const SampleFormat mjpg{{PixelLayout::Mjpg, 320, 240}, 230400};
  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  Buffer sample(230400);
  {
    // Before any MJPG frame, an MJPG connection gets no bytes.
    ProducerProcess rgb(L"--width 320 --height 240 --format 1 --data-length 307200");
    ASSERT_TRUE(rgb.ready());
    EXPECT_EQ(FillInto(delivery, sample, mjpg).length, 0u);
    EXPECT_EQ(sample.Bytes(), std::vector<uint8_t>(230400, kOldContent));
  }
  FrameRegionReader mjpgReader;
  FrameDelivery mjpgDelivery(mjpgReader);
  {
    ProducerProcess producer(L"--width 320 --height 240 --format 7 --data-length 20675 --seed 3");
    ASSERT_TRUE(producer.ready());
    EXPECT_EQ(FillInto(mjpgDelivery, sample, mjpg).length, 20675u) << "the frame's own length, not the buffer's";
    const std::vector<uint8_t> bytes = sample.Bytes();
    for (size_t i = 0; i < 20675; ++i) ASSERT_EQ(bytes[i], PatternByte(i, 3)) << i;
  }
  // The producer is gone: the last MJPG frame is repeated, never the
  // placeholder's pixels.
  ProducerProcess stopped(L"--width 320 --height 240 --format 7 --data-length 0");
  ASSERT_TRUE(stopped.ready());
  Buffer next(230400);
  const FillOutcome again = FillInto(mjpgDelivery, next, mjpg);
  EXPECT_EQ(again.length, 20675u);
  EXPECT_TRUE(again.repeated);
  const std::vector<uint8_t> repeated = next.Bytes();
  for (size_t i = 0; i < 20675; ++i) ASSERT_EQ(repeated[i], PatternByte(i, 3)) << i;
}

TEST_F(FrameDeliveryTest, ACompressedFrameLargerThanTheBufferIsNeverCut) {
  ProducerProcess producer(L"--width 320 --height 240 --format 7 --data-length 300000 --seed 4");
  ASSERT_TRUE(producer.ready());
  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  Buffer sample(230400);
  EXPECT_EQ(FillInto(delivery, sample, {{PixelLayout::Mjpg, 320, 240}, 230400}).length, 0u)
      << "no frame of its own yet: no bytes, not a broken JPEG";
  EXPECT_TRUE(sample.GuardIntact());
}

// Numbered frames written by the producer's own writer: a repeat of the
// same frame reads and converts nothing, and an older producer's frames are
// read afresh every time.
TEST_F(FrameDeliveryTest, ANumberedFrameIsConvertedOnce) {
  FrameRegionWriter writer(28 + 640 * 480 * 2);
  ASSERT_TRUE(writer.ok());
  std::vector<uint8_t> frame(640 * 480 * 2);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = PatternByte(i, kSeed);
  const FrameRegionHeader header{0, 0, 333333, 640, 480, int32_t(frame.size()), 0};
  ASSERT_TRUE(writer.WriteNumbered(header, frame.data(), frame.size()));

  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  const SampleFormat rgb{{PixelLayout::Rgb32, 320, 240}, 320 * 240 * 4};
  Buffer first(rgb.imageSize), second(rgb.imageSize);
  const FillOutcome converted = FillInto(delivery, first, rgb);
  const FillOutcome repeated = FillInto(delivery, second, rgb);
  EXPECT_FALSE(converted.repeated);
  EXPECT_TRUE(repeated.repeated) << "the same numbered frame is not read again";
  EXPECT_EQ(first.Bytes(), second.Bytes());
  EXPECT_EQ(delivery.lastCounter(), writer.lastCounter());

  // An unnumbered producer's frames are read afresh every time.
  ASSERT_TRUE(writer.Write(header, frame.data(), frame.size()));
  EXPECT_FALSE(FillInto(delivery, first, rgb).repeated);
  EXPECT_FALSE(FillInto(delivery, second, rgb).repeated);
}

TEST_F(FrameDeliveryTest, AnH264SampleIsASyncPointOnlyWithAnIdrPicture) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool syncPoint;
  };
  // A P slice of 261 bytes behind its 4-byte length, 00 00 01 05: read as
  // a start code, that length would be an IDR slice's header.
  std::vector<uint8_t> longSlice = {0, 0, 1, 5, 0x41, 0x9A};
  longSlice.resize(4 + 261, 0x5C);
  const Case cases[] = {
      {"SPS, PPS and IDR", {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 0x88, 4}, true},
      {"a P slice", {0, 0, 0, 1, 0x41, 0x9A, 5, 6, 7}, false},
      {"SEI then P slice", {0, 0, 1, 0x06, 5, 0, 0, 1, 0x41, 0x9A}, false},
      // NAL units behind 4-byte lengths, as MP4 carries them.
      {"length-prefixed SPS, PPS and IDR", {0, 0, 0, 3, 0x67, 1, 2, 0, 0, 0, 2, 0x68, 3, 0, 0, 0, 3, 0x65, 0x88, 4}, true},
      {"a length-prefixed P slice", {0, 0, 0, 4, 0x41, 0x9A, 5, 6}, false},
      {"a length-prefixed SEI then P slice", {0, 0, 0, 2, 0x06, 5, 0, 0, 0, 3, 0x41, 0x9A, 7}, false},
      {"a length-prefixed P slice whose length reads as a start code", longSlice, false},
      // Neither framing: not called undecodable on a guess.
      {"bytes in no framing", {0x41, 0x9A, 5, 6, 7}, true},
  };
  FrameRegionWriter writer(28 + 4096);
  ASSERT_TRUE(writer.ok());
  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  const SampleFormat h264{{PixelLayout::H264, 640, 480}, 4096};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameRegionHeader header{0, 0, 333333, 640, 480, int32_t(c.bytes.size()), 8};
    ASSERT_TRUE(writer.WriteNumbered(header, c.bytes.data(), c.bytes.size()));
    Buffer sample(4096);
    const FillOutcome filled = FillInto(delivery, sample, h264);
    EXPECT_EQ(filled.length, c.bytes.size());
    EXPECT_EQ(filled.syncPoint, c.syncPoint);
  }
}

// A numbered frame is copied out of the region after the producer's mutex
// is released. A producer writing frame after frame meanwhile must never
// leave a client with half of one frame and half of the next: its frames
// alternate between two flat colours, so any mix shows.
TEST_F(FrameDeliveryTest, ANumberedFrameIsNeverTornByTheProducerWritingTheNext) {
  constexpr int kWidth = 1280, kHeight = 720;
  constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
  FrameRegionWriter writer(DWORD(28 + kFrameBytes));
  ASSERT_TRUE(writer.ok());
  const std::vector<uint8_t> frames[] = {std::vector<uint8_t>(kFrameBytes, 0x20),
                                         std::vector<uint8_t>(kFrameBytes, 0xC0)};
  const FrameRegionHeader header{0, 0, 333333, kWidth, kHeight, int32_t(kFrameBytes), 1};
  ASSERT_TRUE(writer.WriteNumbered(header, frames[0].data(), kFrameBytes));
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread producer([&] {
    for (int i = 1; !stop; ++i) {
      writer.WriteNumbered(header, frames[i % 2].data(), kFrameBytes);
      ++written;
    }
  });

  struct Case {
    const char* name;
    SampleFormat format;
    size_t unit;  // bytes of one pixel group: every group of a flat picture is the same
  };
  const Case cases[] = {
      {"copied as it is", {{PixelLayout::Rgb32, kWidth, kHeight}, kFrameBytes}, 4},
      {"converted and scaled", Yuy2(640, 360), 4},
  };
  int torn = 0, fills = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRegionReader reader;
    FrameDelivery delivery(reader);  // keeps nothing: every fill reads the region
    Buffer sample(c.format.imageSize);
    for (int i = 0; i < 150; ++i, ++fills) {
      const FillOutcome filled = delivery.Fill(sample.data(), sample.size(), c.format);
      ASSERT_EQ(filled.length, c.format.imageSize);
      const uint8_t* bytes = sample.data();
      for (size_t at = c.unit; at < c.format.imageSize; at += c.unit) {
        if (std::memcmp(bytes, bytes + at, c.unit) != 0) {
          ++torn;
          break;
        }
      }
    }
  }
  stop = true;
  producer.join();
  std::printf("[ figures ] %d fills beside a producer that wrote %d frames meanwhile: %d torn\n", fills,
              written.load(), torn);
  EXPECT_EQ(torn, 0);
  EXPECT_GT(written.load(), 10) << "the producer wrote while the fills ran";
}

// A producer that keeps its mutex: the fill gives up within the time it
// was given and repeats what the client last got.
TEST_F(FrameDeliveryTest, AProducerHoldingItsMutexGetsTheLastPictureRepeated) {
  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  Buffer first(614400), held(614400);
  {
    ProducerProcess producer(L"--width 640 --height 480 --format 0 --data-length 614400 --seed 5");
    ASSERT_TRUE(producer.ready());
    FillInto(delivery, first, Yuy2(640, 480));
  }
  ProducerProcess holder(L"--width 640 --height 480 --format 0 --data-length 614400 --seed 6 --then hold");
  ASSERT_TRUE(holder.ready());
  const DWORD before = GetTickCount();
  const FillOutcome filled = delivery.Fill(held.data(), held.size(), Yuy2(640, 480), 50);
  const DWORD took = GetTickCount() - before;
  std::printf("[ figures ] a fill against a held mutex took %lu ms with 50 ms given\n", took);
  EXPECT_LT(took, 900u) << "not the protocol's full second";
  EXPECT_TRUE(filled.repeated);
  EXPECT_EQ(held.Bytes(), first.Bytes());
}

}  // namespace
