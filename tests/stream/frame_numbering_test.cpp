// What a producer's numbers mean to a fill: only a producer that tags its
// header as numbered is read as one, whatever an older producer leaves in
// the first two fields; and a numbered stream is marked a discontinuity
// only where the client loses something, not where a producer faster than
// the client skips frames.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "exchange/frame_counter.h"
#include "sdk/src/frame_region_writer.h"
#include "stream/frame_delivery.h"
#include "stream/placeholder_frame.h"
#include "tests/stream/delivery_fixture.h"
#include "tests/support/com_apartment.h"

namespace {

constexpr int kWidth = 64, kHeight = 32;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 2;
constexpr FrameRegionHeader kYuy2Header{0, 0, 333333, kWidth, kHeight, int32_t(kFrameBytes), 0};

using FrameNumberingTest = DeliveryTest;

// An older producer called both first fields reserved: one that writes a
// constant there, or leaves them as a numbering producer that stopped left
// them, sends frames all the same. Eight distinct frames in turn give
// eight distinct pictures.
TEST_F(FrameNumberingTest, AnOlderProducersFramesAreEachShown) {
  enum class FirstFields { Constant, Constants, AsLeft };
  const struct {
    const char* name;
    FirstFields first;
  } cases[] = {
      {"a constant at offset 0", FirstFields::Constant},
      {"constants in both reserved fields", FirstFields::Constants},
      {"left as a stopped numbering producer left them", FirstFields::AsLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRegionWriter writer(DWORD(28 + kFrameBytes));
    ASSERT_TRUE(writer.ok());
    FrameRegionReader reader;
    FrameDelivery delivery(reader);
    Buffer sample(kFrameBytes);
    // A numbering producer ran and stopped, leaving its numbers.
    const std::vector<uint8_t> before(kFrameBytes, 0x10);
    ASSERT_TRUE(writer.WriteNumbered(kYuy2Header, before.data(), before.size()));
    FillInto(delivery, sample, Yuy2(kWidth, kHeight));
    ASSERT_TRUE(writer.WriteNumbered(FrameRegionHeader{}, nullptr, 0));
    FrameRegionHeader older = kYuy2Header;
    if (c.first == FirstFields::Constant) older.frameCounter = 7;
    if (c.first == FirstFields::Constants) older = {12345, 678, 333333, kWidth, kHeight, int32_t(kFrameBytes), 0};
    if (c.first == FirstFields::AsLeft) {
      const std::optional<FrameRegionHeader> left = reader.ReadFrameHeader();
      ASSERT_TRUE(left.has_value());
      older.frameCounter = left->frameCounter;
      older.numberingTag = left->numberingTag;
    }
    std::set<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 8; ++i) {
      const std::vector<uint8_t> frame(kFrameBytes, uint8_t(0x20 + 16 * i));
      ASSERT_TRUE(writer.Write(older, frame.data(), frame.size()));
      FillInto(delivery, sample, Yuy2(kWidth, kHeight));
      EXPECT_EQ(sample.Bytes(), frame) << "frame " << i;
      pictures.insert(sample.Bytes());
    }
    EXPECT_EQ(pictures.size(), 8u);
  }
}

// One numbered stream through every kind of step, each fill marked a
// break or not.
TEST_F(FrameNumberingTest, ABreakIsMarkedOnlyWhereTheClientLosesSomething) {
  FrameRegionWriter writer(DWORD(28 + kFrameBytes));
  ASSERT_TRUE(writer.ok());
  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  // Converted, so that a repeat comes from the camera's own copy.
  const SampleFormat rgb{{PixelLayout::Rgb32, 32, 16}, 32 * 16 * 4};
  Buffer sample(rgb.imageSize);
  const std::vector<uint8_t> frame(kFrameBytes, 0x80);
  auto fill = [&] { return delivery.Fill(sample.data(), sample.size(), rgb, 30); };
  auto send = [&] { EXPECT_TRUE(writer.WriteNumbered(kYuy2Header, frame.data(), frame.size())); };
  auto sendNumber = [&](int32_t number) {
    FrameRegionHeader header = kYuy2Header;
    header.frameCounter = number;
    header.numberingTag = kFrameNumberingTag;
    EXPECT_TRUE(writer.Write(header, frame.data(), frame.size()));
  };
  const struct {
    const char* name;
    std::function<void()> before;
    bool discontinuity;
  } steps[] = {
      {"the first frame", send, false},
      {"the next frame", send, false},
      {"a producer faster than the client: one frame skipped", [&] { send(), send(); }, false},
      {"three skipped", [&] { send(), send(), send(), send(); }, false},
      {"a frame a fill saw and could not read, then a later one",
       [&] {
         send();
         {
           MutexHolder held;
           EXPECT_TRUE(fill().repeated);
         }
         send();
       },
       true},
      {"numbers that went back: a producer that restarted them", [&] { sendNumber(3); }, true},
      {"numbers that go on from there", [&] { sendNumber(4); }, false},
      {"no frame: the notice", [&] { EXPECT_TRUE(writer.WriteNumbered(FrameRegionHeader{}, nullptr, 0)); }, true},
      {"the notice again", [] {}, false},
      {"frames again", send, true},
      {"and on", send, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    EXPECT_EQ(fill().discontinuity, step.discontinuity);
  }
}

// A compressed stream cannot be decoded across a frame it never got: any
// skipped number is a break there.
TEST_F(FrameNumberingTest, ACompressedStreamBreaksAtAnySkippedFrame) {
  FrameRegionWriter writer(28 + 4096);
  ASSERT_TRUE(writer.ok());
  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  const SampleFormat mjpg{{PixelLayout::Mjpg, kWidth, kHeight}, 4096};
  const std::vector<uint8_t> bytes(100, 'J');
  const FrameRegionHeader header{0, 0, 333333, kWidth, kHeight, int32_t(bytes.size()), 7};
  Buffer sample(4096);
  auto send = [&] { EXPECT_TRUE(writer.WriteNumbered(header, bytes.data(), bytes.size())); };
  send();
  EXPECT_FALSE(FillInto(delivery, sample, mjpg).discontinuity);
  send();
  EXPECT_FALSE(FillInto(delivery, sample, mjpg).discontinuity);
  send();
  send();
  EXPECT_TRUE(FillInto(delivery, sample, mjpg).discontinuity);
}

}  // namespace
