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
  // Where the grid went after a late frame (step 6).
  constexpr int64_t followed = K + 6 * I + 66666;
  struct Step {
    const char* name;
    int64_t planAt;    // when the stream asks for its window
    int64_t fillAt;    // when the sample is filled
    bool frameLocked;  // a new producer frame set the moment
    int64_t slot, earliest, deadline, stamp;
    bool afterStall;
  };
  const Step steps[] = {
      {"the first sample, at once", K, K, false, K, K, K + h, K, false},
      {"paced, on its slot", K + 10, K + I, false, K + I, K + I - e, K + I + h, K + I, false},
      // Early by less than an eighth: it goes now, and the grid stays.
      {"a frame a little early", K + I + 10, K + 2 * I - 30000, true, K + 2 * I, K + 2 * I - e, K + 2 * I + h,
       K + 2 * I - 30000, false},
      // No frame by the deadline: out all the same, stamped with its slot.
      {"no frame in time", K + 2 * I, K + 3 * I + h, false, K + 3 * I, K + 3 * I - 30000 - e, K + 3 * I + h,
       K + 3 * I, false},
      // Seven eighths of an interval after the late sample's own time.
      {"a frame right after a late one", K + 3 * I + h, K + 4 * I - e, true, K + 4 * I, K + 4 * I - e,
       K + 4 * I + h, K + 4 * I - e, false},
      // Late by a fifth: the grid moves with it.
      {"a frame a little late", K + 4 * I - e, K + 5 * I + 66666, true, K + 5 * I, K + 5 * I - 2 * e, K + 5 * I + h,
       K + 5 * I + 66666, false},
      {"the grid followed", K + 5 * I + 66666, followed, false, followed, followed - e, followed + h, followed, false},
      // A client that held the stream for a second: the grid starts again
      // from now, and no burst of missed slots follows.
      {"after a stall", K + 10000000, K + 10000000, false, K + 10000000, K + 10000000 - h, K + 10000000 + h,
       K + 10000000, true},
  };
  SampleSchedule schedule;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const SampleSchedule::Window window = schedule.Plan(step.planAt, kInterval);
    EXPECT_EQ(window.slot, step.slot);
    EXPECT_EQ(window.earliest, step.earliest);
    EXPECT_EQ(window.deadline, step.deadline);
    EXPECT_EQ(window.afterStall, step.afterStall);
    EXPECT_EQ(schedule.Book(window, step.fillAt, step.frameLocked, kInterval), step.stamp);
  }
  EXPECT_EQ(schedule.start(), kStart);
  schedule.Restart();
  EXPECT_EQ(schedule.Plan(kStart + 99, kInterval).slot, kStart + 99);
  EXPECT_EQ(schedule.start(), kStart + 99);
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
