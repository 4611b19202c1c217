// The schedule of a stream's samples, on made-up clock readings: when each
// sample may go, what time it carries, and what it does after a stall.
#include "stream/sample_schedule.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr int64_t kInterval = 333333;  // 30 a second
constexpr int64_t kHalf = kInterval / 2;
constexpr int64_t kStart = 5000000000;  // any reading of the monotonic clock

TEST(SampleSchedule, PacedSamplesSitOnTheGridAndFrameLockedOnesCarryTheirMoment) {
  constexpr int64_t I = kInterval, h = kHalf, e = kInterval / 8, K = kStart;
  // When the samples of steps 4 to 6 went out.
  constexpr int64_t late = K + 3 * I + h - 30000, afterLate = late + I - e, lateFrame = K + 5 * I + 66666;
  struct Step {
    const char* name;
    int64_t planAt;    // when the stream asks for its window
    int64_t fillAt;    // when the sample is filled
    bool frameLocked;  // a new producer frame set the moment
    int64_t slot, earliest, deadline, stamp;
    bool first, afterStall;
  };
  const Step steps[] = {
      {"the first sample, at once", K, K, false, K, K, K + h, K, true, false},
      {"paced, on its slot", K + 10, K + I, false, K + I, K + I - e, K + I + h, K + I, false, false},
      // Early by less than an eighth: it goes now, and the grid stays.
      {"a frame a little early", K + I + 10, K + 2 * I - 30000, true, K + 2 * I, K + 2 * I - e, K + 2 * I + h,
       K + 2 * I - 30000, false, false},
      // No frame by the deadline, an interval and a half after the last
      // sample: out all the same, stamped with its slot.
      {"no frame in time", K + 2 * I, late, false, K + 3 * I, K + 3 * I - 30000 - e, late, K + 3 * I, false, false},
      // Seven eighths of an interval after the late sample went out.
      {"a frame right after a late one", late, afterLate, true, K + 4 * I, afterLate, K + 4 * I + h, afterLate, false,
       false},
      // Late by a fifth: this sample goes late, the grid stays.
      {"a frame a little late", afterLate, lateFrame, true, K + 5 * I, afterLate + I - e, K + 5 * I + h, lateFrame,
       false, false},
      // Paced, on its slot, yet stamped seven eighths of an interval after
      // the late one, not on the slot right behind it.
      {"the grid stayed", lateFrame, K + 6 * I + h, false, K + 6 * I, lateFrame + I - e, K + 6 * I + h,
       lateFrame + I - e, false, false},
      {"and the stamps are back on it", K + 6 * I + h, K + 7 * I + h, false, K + 7 * I, K + 7 * I + h - e,
       K + 7 * I + h, K + 7 * I, false, false},
      // A client that held the stream for a second: the grid starts again
      // from now, and no burst of missed slots follows.
      {"after a stall", K + 10000000, K + 10000000, false, K + 10000000, K + 10000000, K + 10000000 + h,
       K + 10000000, false, true},
  };
  SampleSchedule schedule;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const SampleSchedule::Window window = schedule.Plan(step.planAt, kInterval);
    EXPECT_EQ(window.slot, step.slot);
    EXPECT_EQ(window.earliest, step.earliest);
    EXPECT_EQ(window.deadline, step.deadline);
    EXPECT_EQ(window.first, step.first);
    EXPECT_EQ(window.afterStall, step.afterStall);
    EXPECT_EQ(schedule.Book(window, step.fillAt, step.frameLocked, kInterval), step.stamp);
  }
  EXPECT_EQ(schedule.start(), kStart);
  schedule.Restart();
  EXPECT_EQ(schedule.Plan(kStart + 99, kInterval).slot, kStart + 99);
  EXPECT_EQ(schedule.start(), kStart + 99);
}

// A client that keeps up, and frames that come at any moment of their
// windows or not at all (a producer slower or faster than the stated rate,
// one without the wake events, whose frames are found at the deadline):
// one sample per slot, so the stated rate holds over any stretch, and
// samples never closer than seven eighths of an interval nor further apart
// than one and a half.
TEST(SampleSchedule, TheRateHoldsAndTheSpacingKeepsItsBounds) {
  std::mt19937_64 random(11);
  const struct {
    const char* name;
    int framePercent;     // how often a window finds a new frame
    bool atTheDeadline;   // found only at the deadline
  } producers[] = {
      {"frames in every window", 100, false},
      {"frames in half the windows", 50, false},
      {"frames found only at the deadline", 100, true},
      {"no frames", 0, false},
  };
  for (const auto& producer : producers) {
    SCOPED_TRACE(producer.name);
    SampleSchedule schedule;
    int64_t now = kStart, lastFill = 0;
    constexpr int kSamples = 3000;
    for (int i = 0; i < kSamples; ++i) {
      const SampleSchedule::Window window = schedule.Plan(now, kInterval);
      ASSERT_FALSE(window.afterStall);
      const bool frame = int(random() % 100) < producer.framePercent;
      int64_t fillAt = window.deadline;
      if (frame && !producer.atTheDeadline) {
        fillAt = window.earliest + int64_t(random() % uint64_t(window.deadline - window.earliest + 1));
      }
      fillAt = std::max(fillAt, now);
      schedule.Book(window, fillAt, frame, kInterval);
      if (i > 0) {
        ASSERT_GE(fillAt - lastFill, kInterval - kInterval / 8) << "sample " << i;
        ASSERT_LE(fillAt - lastFill, kInterval + kHalf) << "sample " << i;
      }
      lastFill = fillAt;
      now = fillAt;
    }
    const double intervals = double(lastFill - kStart) / kInterval;
    EXPECT_NEAR(intervals, kSamples - 1, 1.0) << "one sample per slot";
  }
  // A client whose thread is late now and then, by up to half an interval:
  // the sample after a late one still keeps its distance.
  SampleSchedule schedule;
  int64_t now = kStart, lastFill = 0;
  for (int i = 0; i < 3000; ++i) {
    const SampleSchedule::Window window = schedule.Plan(now, kInterval);
    const int64_t fillAt = std::max(window.earliest, now);
    schedule.Book(window, fillAt, true, kInterval);
    if (i > 0 && !window.afterStall) {
      ASSERT_GE(fillAt - lastFill, kInterval - kInterval / 8) << "sample " << i;
    }
    lastFill = fillAt;
    now = fillAt + (random() % 4 == 0 ? int64_t(random() % uint64_t(kHalf)) : 0);
  }
}

// However the producer's frames fall, and however long fills take, the
// stamps never go backwards or repeat and the stream never sends more
// samples than its rate allows.
TEST(SampleSchedule, StampsRiseAndTheRateIsNeverExceeded) {
  std::mt19937_64 random(7);
  for (int run = 0; run < 50; ++run) {
    SampleSchedule schedule;
    int64_t now = kStart, lastStamp = INT64_MIN;
    const int samples = 2000;
    for (int i = 0; i < samples; ++i) {
      const SampleSchedule::Window window = schedule.Plan(now, kInterval);
      // A new frame at a random moment inside the window, or none.
      const bool frame = random() % 4 != 0;
      int64_t fillAt = frame ? window.earliest + int64_t(random() % uint64_t(window.deadline - window.earliest + 1))
                             : window.deadline;
      fillAt = std::max(fillAt, now);
      const int64_t stamp = schedule.Book(window, fillAt, frame, kInterval);
      ASSERT_GT(stamp, lastStamp) << "run " << run << " sample " << i;
      ASSERT_LE(stamp, fillAt + kHalf) << "a stamp keeps the clock's time";
      lastStamp = stamp;
      // The client takes a while with some samples.
      now = fillAt + int64_t(random() % 4 == 0 ? random() % uint64_t(2 * kInterval) : 0);
    }
    const double elapsedIntervals = double(now - kStart) / kInterval;
    ASSERT_LE(samples, elapsedIntervals + 2) << "faster than the stated rate in run " << run;
  }
}

}  // namespace
