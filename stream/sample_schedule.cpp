#include "stream/sample_schedule.h"

#include <algorithm>

SampleSchedule::Window SampleSchedule::Plan(int64_t now, int64_t interval) {
  Window window{};
  if (!started_) {
    started_ = true;
    filled_ = false;
    start_ = now;
    nextSlot_ = now;
    window.first = true;
  } else if (now - nextSlot_ > interval) {
    nextSlot_ = now;
    window.afterStall = true;
  }
  const int64_t half = interval / 2;
  window.slot = nextSlot_;
  window.deadline = nextSlot_ + half;
  window.earliest = nextSlot_;
  if (filled_ && !window.afterStall) {
    // Spacing between the samples as they go out: a producer's jitter is
    // followed, a burst is not, and a sample that went early is not
    // followed by a gap of two intervals.
    window.earliest = std::max(nextSlot_ - half, lastFill_ + interval - interval / 8);
    window.deadline = std::min(window.deadline, lastFill_ + interval + half);
  }
  // After a fill that went late (a slow client), the next sample still
  // keeps its distance, late on its slot; the slots after it catch up.
  window.deadline = std::max(window.deadline, window.earliest);
  return window;
}

int64_t SampleSchedule::Book(const Window& window, int64_t fillTime, bool frameLocked, int64_t interval) {
  // A frame-locked sample carries the moment it was filled; a paced one
  // (or a repeat) its slot, even when it went out late waiting for a frame.
  int64_t stamp = frameLocked ? std::max(fillTime, window.earliest) : window.slot;
  // Only after a fill that went late can a slot come before the last
  // stamp; the stamps still rise.
  if (filled_) stamp = std::max(stamp, lastStamp_ + 1);
  // The grid stays put: a frame that came late or early moves this
  // sample, not the slots after it.
  nextSlot_ = window.slot + interval;
  lastStamp_ = stamp;
  lastFill_ = fillTime;
  filled_ = true;
  return stamp;
}
