// The rate a client gets from a numbering producer, in Wine's real graph:
// the stated rate whatever the producer sends and whether or not it sets
// the wake events, samples spaced within seven eighths and one and a half
// intervals, discontinuities only at real breaks, and repeats that never
// carry what the client drew into the sample before. The producer is a
// thread of this process writing through the SDK's frame region writer, or
// by the written protocol alone (numbers, no events), at a pace a test
// chooses. Counted over seconds with generous bounds; the figures are
// printed.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "dshow/media_type.h"
#include "exchange/frame_counter.h"
#include "sdk/src/frame_region_writer.h"
#include "stream/frame_pacer.h"
#include "tests/filter/streaming_fixture.h"
#include "win32/named_mutex_lock.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 2;

struct Pace {
  int64_t sent;    // 100-ns units between frames, by the producer's own pacer; 0: `sleepMs`
  DWORD sleepMs;   // a plain Sleep loop, as simple producers write
  int64_t stated;  // the header's frameInterval
  bool signals;    // sets the wake events (the SDK's writer) or not
};

// A producer thread: YUY2 frames whose first eight bytes are their number.
class ThreadProducer {
 public:
  explicit ThreadProducer(const Pace& pace) : writer_(DWORD(28 + kFrameBytes)) {
    thread_ = std::thread([this, pace] { Run(pace); });
    Sleep(300);  // its first frames are there before the camera is made
  }
  ~ThreadProducer() {
    stop_ = true;
    thread_.join();
  }
  ThreadProducer(const ThreadProducer&) = delete;
  ThreadProducer& operator=(const ThreadProducer&) = delete;

 private:
  void Run(const Pace& pace) {
    std::vector<uint8_t> frame(kFrameBytes, 0x80);
    FramePacer pacer;
    uint32_t counter = writer_.lastCounter();
    while (!stop_) {
      if (pace.sent != 0) {
        pacer.WaitForNextFill(pace.sent);
      } else {
        Sleep(pace.sleepMs);
      }
      counter = NextFrameCounter(counter);
      const uint64_t number = counter;
      std::memcpy(frame.data(), &number, sizeof number);
      FrameRegionHeader header{0, 0, int32_t(pace.stated), kWidth, kHeight, int32_t(kFrameBytes), 0};
      if (pace.signals) {
        writer_.WriteNumbered(header, frame.data(), frame.size());
      } else {
        // The protocol's numbers, without the optional events.
        header.frameCounter = int32_t(counter);
        header.numberingTag = kFrameNumberingTag;
        writer_.Write(header, frame.data(), frame.size());
      }
    }
  }

  // Owned by the thread that makes and ends the producer, as the camera's
  // one producer owns it while it sends: numbered frames count only then.
  win32::NamedMutexLock producerLock_{kProducerLockName, 0};
  FrameRegionWriter writer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class VCamRateTest : public StreamingCameraTest {
 protected:
  // A camera made while `pace` runs, streaming at `interval` for `seconds`.
  std::vector<ObservedSample> StreamFrom(const Pace& pace, REFERENCE_TIME interval, double seconds,
                                         bool edit = false) {
    ThreadProducer producer(pace);
    EXPECT_TRUE(RecreateCamera());
    ChooseInterval(interval);
    std::vector<ObservedSample> samples = Stream(seconds, false, edit);
    graph_.reset();
    return samples;
  }
};

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(fraction * values.size()))];
}

TEST_F(VCamRateTest, TheStatedRateHoldsWhateverTheProducerSends) {
  const struct {
    const char* name;
    Pace pace;
    REFERENCE_TIME interval;
  } cases[] = {
      {"30 a second without the events, into 30", {333333, 0, 333333, false}, 333333},
      {"a Sleep(33) loop stating 30, without the events", {0, 33, 333333, false}, 333333},
      {"25 a second stating 30", {400000, 0, 333333, true}, 333333},
      {"15 a second into 30", {666667, 0, 666667, true}, 333333},
      {"60 a second into 30", {166667, 0, 166667, true}, 333333},
      {"30 a second into 15", {333333, 0, 333333, true}, 666667},
  };
  constexpr double kSeconds = 5.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ObservedSample> samples = StreamFrom(c.pace, c.interval, kSeconds);
    ASSERT_GE(samples.size(), 20u);
    const double intervalMs = c.interval / 10000.0;
    std::vector<double> gaps;
    size_t discontinuities = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
      gaps.push_back(samples[i].arrivalMs - samples[i - 1].arrivalMs);
      discontinuities += samples[i].discontinuity;
    }
    const double spanMs = samples.back().arrivalMs - samples.front().arrivalMs;
    const double rate = (samples.size() - 1) * intervalMs / spanMs;
    const double shortest = Percentile(gaps, 0.01) / intervalMs, longest = Percentile(gaps, 0.99) / intervalMs;
    std::printf("[ figures ] %s: %.3f of the stated rate, %u samples, spacing p1 %.2f p99 %.2f intervals, "
                "%u discontinuities\n",
                c.name, rate, unsigned(samples.size()), shortest, longest, unsigned(discontinuities));
    // Generous: a loaded machine stalls the client's thread now and then,
    // which loses slots (each a discontinuity) and bunches arrivals.
    EXPECT_GE(rate, 0.93);
    EXPECT_LE(rate, 1.03);
    EXPECT_GE(shortest, 0.6) << "never much closer than seven eighths of an interval";
    EXPECT_LE(longest, 2.0) << "never much further apart than an interval and a half";
    EXPECT_LE(discontinuities, samples.size() / 6) << "frames skipped on purpose are no break";
  }
}

// A client that draws over each sample in place, with a producer slower
// than its type: no sample, repeated or new, carries the drawing made to an
// earlier one.
TEST_F(VCamRateTest, AClientsEditsNeverComeBackInARepeat) {
  const std::vector<ObservedSample> samples = StreamFrom({666667, 0, 666667, true}, 333333, 3.0, true);
  ASSERT_GE(samples.size(), 30u);
  size_t edited = 0;
  uint64_t marker = 0;
  std::memset(&marker, kClientEditByte, sizeof marker);
  for (const ObservedSample& sample : samples) edited += sample.leadingBytes == marker;
  std::printf("[ figures ] 15 a second into 30 with the client drawing in place: %u samples, %u carried the "
              "drawing\n", unsigned(samples.size()), unsigned(edited));
  EXPECT_EQ(edited, 0u);
}

}  // namespace
