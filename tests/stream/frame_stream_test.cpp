// The stream's timing and marks with a producer written from the protocol
// guide alone, on real kernel objects: the spacing after a late sample, a
// compressed stream's discontinuities and start, and a slower type fed by a
// faster producer. Counted over seconds with generous bounds; the figures
// are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "stream/frame_pacer.h"
#include "stream/frame_stream.h"
#include "stream/placeholder_frame.h"
#include "tests/support/com_apartment.h"
#include "tests/support/delivery_checks.h"
#include "tests/support/protocol_producer.h"
#include "win32/unique_handle.h"

namespace {

constexpr int64_t kMs = 10000;

struct Delivered {
  int64_t returnedAt;  // when Next gave the sample
  int64_t stamp;       // the sample's start on the monotonic clock
  bool discontinuity;
  uint32_t number;     // the producer's number in the frame's first bytes
  size_t length;
};

class FrameStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    LoadPlaceholderFrame();
  }

  // Streams `format` at `interval` for `seconds`; `clientDelay(i)` is how
  // long the client spends with sample i before it asks for the next.
  static std::vector<Delivered> Stream(const SampleFormat& format, int64_t interval, double seconds,
                                       const std::function<int64_t(size_t)>& clientDelay = nullptr) {
    FrameRegionReader reader;
    FrameStream stream(reader);
    win32::UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<uint8_t> buffer(format.imageSize);
    std::vector<Delivered> samples;
    const int64_t end = MonotonicNow() + int64_t(seconds * 1e7);
    while (MonotonicNow() < end) {
      const FrameStream::Sample sample = stream.Next(buffer.data(), buffer.size(), format, interval, stop.get());
      const int64_t at = MonotonicNow();
      if (!sample.deliver) break;
      uint32_t number = 0;
      if (sample.length >= 4) std::memcpy(&number, buffer.data(), 4);
      samples.push_back({at, sample.scheduledAt, sample.discontinuity, number, sample.length});
      if (clientDelay) {
        const int64_t until = at + clientDelay(samples.size() - 1);
        while (MonotonicNow() < until) Sleep(1);
      }
    }
    return samples;
  }

  ComApartment apartment_;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A sample that went out late, because the client held the stream or the
// producer's frame came late, is followed by one no closer than seven
// eighths of an interval, as it goes out and in its stamp, whether or not
// the producer numbers its frames.
TEST_F(FrameStreamTest, TheSampleAfterALateOneKeepsItsDistance) {
  constexpr int64_t kInterval = 333333;
  for (const SpacingCase& c : kSpacingCases) {
    SCOPED_TRACE(c.name);
    ProtocolProducer producer(ProducerOf(c));
    ASSERT_TRUE(producer.ok());
    producer.Start();
    Sleep(100);
    auto late = [&](size_t i) -> int64_t { return c.clientLate && i % 4 == 3 ? kInterval + kInterval / 4 : 0; };
    const std::vector<Delivered> samples = Stream({{PixelLayout::Yuy2, 320, 240}, 320 * 240 * 2}, kInterval, 4.0, late);
    producer.Stop();
    ASSERT_GE(samples.size(), 60u);
    std::vector<int64_t> arrivals, stamps;
    for (const Delivered& sample : samples) arrivals.push_back(sample.returnedAt), stamps.push_back(sample.stamp);
    // The moment is taken as Next returns, a little after the sample left:
    // a millisecond's grace for this thread's own scheduling.
    const Spacing spacing = SpacingOf(arrivals, stamps, kInterval - kInterval / 8, kMs, 0);
    const double perSecond = (samples.size() - 1) * 1e7 / double(samples.back().returnedAt - samples.front().returnedAt);
    ExpectSpacing(c.name, samples.size(), spacing);
    std::printf("[ figures ] %s: %.1f samples a second\n", c.name, perSecond);
    EXPECT_NEAR(perSecond, 30.0, 3.0) << "the stated rate holds";
  }
}

// A compressed stream from a numbering producer that sends at or below its
// type's rate skips no frame, so no sample but the first is a
// discontinuity; where a frame is skipped, the next sample says so.
TEST_F(FrameStreamTest, ACompressedDiscontinuityMarksASkippedFrameOnly) {
  for (const CompressedRateCase& c : kCompressedRates) {
    SCOPED_TRACE(c.name);
    ProtocolProducer producer(MjpgProducer(c.sendInterval));
    ASSERT_TRUE(producer.ok());
    producer.Start();
    Sleep(100);
    const std::vector<Delivered> samples = Stream({{PixelLayout::Mjpg, 320, 240}, 320 * 240 * 3}, 333333, 3.0);
    producer.Stop();
    ASSERT_GE(samples.size(), 30u);
    EXPECT_TRUE(samples.front().discontinuity) << "the stream's first";
    std::vector<uint32_t> numbers;
    std::vector<bool> marked;
    for (const Delivered& sample : samples) numbers.push_back(sample.number), marked.push_back(sample.discontinuity);
    const Marks marks = MarksOf(numbers, marked);
    std::printf("[ figures ] MJPG, %s: %u samples, %u skipped a frame, %u marked, %u marked wrongly\n", c.name,
                unsigned(samples.size()), unsigned(marks.skips), unsigned(marks.marked), unsigned(marks.wrong));
    EXPECT_EQ(marks.wrong, 0u);
    EXPECT_LE(marks.skips, samples.size() / 20) << "a producer at or below the rate loses almost nothing";
  }
}

// A compressed stream's first frames go out like the rest: the frame the
// producer has written when the stream starts, or its next, and every one
// after it, each about an interval after the one before. With a producer
// that starts after the stream, its very first frame goes out.
TEST_F(FrameStreamTest, ACompressedStreamsFirstFramesGoOutLikeTheRest) {
  constexpr int64_t kInterval = 333333;
  const struct {
    const char* name;
    int32_t formatCode;
    PixelLayout layout;
    bool producerFirst;
    bool events;
  } cases[] = {
      {"MJPG, the producer running", 7, PixelLayout::Mjpg, true, true},
      {"H264, the producer running", 8, PixelLayout::H264, true, true},
      {"MJPG, the producer running, without the events", 7, PixelLayout::Mjpg, true, false},
      {"MJPG, the producer starting after the stream", 7, PixelLayout::Mjpg, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolProducer::Options options = MjpgProducer(333333, c.events);
    options.formatCode = c.formatCode;
    ProtocolProducer producer(options);
    ASSERT_TRUE(producer.ok());
    uint32_t there = 0;  // the producer's newest frame as the stream starts
    if (c.producerFirst) {
      producer.Start();
      Sleep(200);
    }
    FrameRegionReader reader;
    FrameStream stream(reader);
    win32::UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<uint8_t> buffer(320 * 240 * 3);
    const SampleFormat format{{c.layout, 320, 240}, buffer.size()};
    there = reader.PeekFrameCounter();
    const int64_t started = MonotonicNow();
    std::vector<Delivered> samples;
    bool producerStarted = c.producerFirst;
    while (samples.size() < 12 && MonotonicNow() - started < 30000000) {
      const FrameStream::Sample sample = stream.Next(buffer.data(), buffer.size(), format, kInterval, stop.get());
      ASSERT_TRUE(sample.deliver);
      if (!producerStarted && MonotonicNow() - started > 2000000) {
        producer.Start();
        producerStarted = true;
      }
      if (sample.length == 0) continue;  // nothing from the producer yet
      uint32_t number = 0;
      std::memcpy(&number, buffer.data(), 4);
      samples.push_back({MonotonicNow(), sample.scheduledAt, sample.discontinuity, number, sample.length});
    }
    producer.Stop();
    ASSERT_EQ(samples.size(), 12u);
    int64_t longest = 0;
    size_t skips = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
      longest = std::max(longest, samples[i].returnedAt - samples[i - 1].returnedAt);
      skips += samples[i].number != samples[i - 1].number + 1;
    }

    std::printf("[ figures ] %s: newest at the start %u, first sent %u, %u skipped in the next 11, longest gap "
                "%.1f ms\n",
                c.name, unsigned(there), unsigned(samples.front().number), unsigned(skips), longest / 1e4);
    if (c.producerFirst) {
      // The stream starts on the producer's next frame, in its phase; one
      // written between the look above and the first call is passed over
      // too. Losing the first two frames started at there + 3.
      EXPECT_GE(samples.front().number, there);
      EXPECT_LE(samples.front().number, there + 2);
    } else {
      EXPECT_EQ(samples.front().number, 1u) << "the producer's first frame";
    }
    EXPECT_EQ(skips, 0u);
    EXPECT_LT(longest, kInterval * 2) << "no stall after the first sample";
  }
}

// A type at 15 a second fed by a producer at 30: every other frame goes out
// as it is written, so the samples are evenly spaced and each is fresh.
TEST_F(FrameStreamTest, ASlowerTypeSendsEveryOtherFrameAsItArrives) {
  constexpr int64_t kInterval = 666667;
  const struct {
    const char* name;
    bool events;
  } cases[] = {
      {"with the wake events", true},
      {"without them", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolProducer::Options options;
    options.events = c.events;
    ProtocolProducer producer(options);
    ASSERT_TRUE(producer.ok());
    producer.Start();
    Sleep(100);
    const std::vector<Delivered> samples = Stream({{PixelLayout::Yuy2, 320, 240}, 320 * 240 * 2}, kInterval, 4.0);
    producer.Stop();
    ASSERT_GE(samples.size(), 30u);
    std::vector<double> latencies;
    size_t even = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      const int64_t sent = producer.SentAt(samples[i].number);
      if (sent != 0) latencies.push_back((samples[i].returnedAt - sent) / 1e4);
      if (i > 0) even += std::llabs(samples[i].returnedAt - samples[i - 1].returnedAt - kInterval) <= 5 * kMs;
    }
    const double median = Median(latencies);
    std::printf("[ figures ] 30 a second into 15 a second, %s: %u samples, %u of %u gaps within 5 ms of 66.7 ms, "
                "median latency %.1f ms\n",
                c.name, unsigned(samples.size()), unsigned(even), unsigned(samples.size() - 1), median);
    EXPECT_GE(even, (samples.size() - 1) * 8 / 10) << "evenly spaced";
    // Frames sent in pairs, then skipping two, waited about 28 ms; the bounds
    // leave room for a loaded machine and still tell the two apart.
    EXPECT_LT(median, c.events ? 12.0 : 22.0) << "each frame goes out as it arrives";
  }
}

}  // namespace

namespace {

// What a stream from a numbering producer costs in calls into the system:
// about one wait a sample; with the wake events no visit to the producer's
// mutex for a frame its event said was whole, only the looks at the
// producer lock four times a second; without them one visit for each new
// frame, the look included (it rides on that visit while frames come).
// Calls, not times, so that the bounds hold on a loaded machine.
TEST_F(FrameStreamTest, ASampleMakesTheFewCallsItNeeds) {
  constexpr int64_t kInterval = 333333;
  for (const bool events : {true, false}) {
    SCOPED_TRACE(events ? "with the wake events" : "without them");
    ProtocolProducer::Options options;
    options.events = events;
    ProtocolProducer producer(options);
    ASSERT_TRUE(producer.ok());
    producer.Start();
    Sleep(100);
    FrameRegionReader reader;
    FrameStream stream(reader);
    win32::UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const SampleFormat format{{PixelLayout::Yuy2, 320, 240}, 320 * 240 * 2};
    std::vector<uint8_t> buffer(format.imageSize);
    // The stream's first samples find the producer's pace.
    for (int i = 0; i < 15; ++i) {
      ASSERT_TRUE(stream.Next(buffer.data(), buffer.size(), format, kInterval, stop.get()).deliver);
    }
    const FrameStream::Counts before = stream.counts();
    const int64_t end = MonotonicNow() + 40000000;  // 4 s
    while (MonotonicNow() < end) {
      ASSERT_TRUE(stream.Next(buffer.data(), buffer.size(), format, kInterval, stop.get()).deliver);
    }
    const FrameStream::Counts after = stream.counts();
    producer.Stop();
    const double samples = double(after.samples - before.samples);
    ASSERT_GE(samples, 60);
    const double waits = double(after.waits - before.waits) / samples;
    const double visits = double(after.mutexVisits - before.mutexVisits) / samples;
    const double looks = double(after.presenceLooks - before.presenceLooks) / samples;
    std::printf("[ figures ] %s: %.0f samples; per sample %.2f waits, %.2f sleeps, %.2f polls, %.2f mutex visits, "
                "%.2f looks at the producer lock\n",
                events ? "with the events" : "without them", samples, waits,
                double(after.sleeps - before.sleeps) / samples, double(after.polls - before.polls) / samples, visits,
                looks);
    // Four looks a second at the producer lock, at 30 samples a second, each
    // with a visit of its own, made 1.13 visits a sample; with the events a
    // visit for each new frame made them 1.13 too.
    if (events) {
      EXPECT_LE(visits, 0.3) << "a frame known whole is read without the mutex";
    } else {
      EXPECT_LE(visits, 1.06) << "one visit for each new frame, the look at the producer lock within it";
    }
    EXPECT_GT(looks, 0.0) << "the producer lock is still looked at";
    EXPECT_LE(waits, 2.0) << "about one wait a sample";
  }
}

}  // namespace
