#include "stream/sample_schedule.h"

#include <algorithm>

SampleSchedule::Window SampleSchedule::Plan(int64_t now, int64_t interval) {
  Window window{};
  if (!started_) {
    started_ = true;
    filled_ = false;
    start_ = now;
    nextSlot_ = now;
  } else if (now - nextSlot_ > interval) {
    nextSlot_ = now;
    window.afterStall = true;
  }
  const int64_t half = interval / 2;
  window.slot = nextSlot_;
  // Never closer to the last sample's time than seven eighths of an
  // interval: a producer's jitter is followed, a burst is not.
  window.deadline = nextSlot_ + half;
  window.earliest = filled_ ? std::max(nextSlot_ - half, lastStamp_ + interval - interval / 8) : nextSlot_;
  // After a fill that went late (a slow client), a frame may go as soon as
  // a sample without one would.
  window.earliest = std::min(window.earliest, window.deadline);
  return window;
}

int64_t SampleSchedule::Book(const Window& window, int64_t fillTime, bool frameLocked, int64_t interval) {
  // A frame-locked sample carries the moment it was filled; a paced one
  // its slot, even when it went out late waiting for a frame.
  const int64_t stamp = frameLocked ? std::max(fillTime, window.earliest) : window.slot;
  nextSlot_ = (frameLocked ? std::max(stamp, window.slot) : window.slot) + interval;
  // Spacing is measured between the samples' own times: a sample that went
  // out late, at its deadline, lets the next frame lock on sooner.
  lastStamp_ = stamp;
  filled_ = true;
  return stamp;
}
