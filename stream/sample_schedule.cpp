#include "stream/sample_schedule.h"

#include <algorithm>

namespace {

// The least distance between two samples, as they go out and in their stamps.
int64_t LeastGap(int64_t interval) { return interval - interval / 8; }

}  // namespace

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
  if (filled_) {
    if (!window.afterStall) {
      // Spacing between the samples as they go out: a producer's jitter is
      // followed, a burst is not, and a sample that went early is not
      // followed by a gap of two intervals.
      window.earliest = nextSlot_ - half;
      window.deadline = std::min(window.deadline, lastSent_ + interval + half);
    }
    // However late the last sample went (a slow client, a late frame, a
    // long fill), this one keeps its distance from it; the slots after it
    // catch up.
    window.earliest = std::max(window.earliest, lastSent_ + LeastGap(interval));
  }
  window.deadline = std::max(window.deadline, window.earliest);
  return window;
}

int64_t SampleSchedule::Book(const Window& window, int64_t fillTime, bool frameLocked, int64_t interval) {
  // A frame-locked sample carries the moment it was filled; a paced one
  // (or a repeat) its slot, even when it went out late waiting for a frame.
  int64_t stamp = frameLocked ? std::max(fillTime, window.earliest) : window.slot;
  // After a sample stamped late, the next slot may come too soon after it:
  // the stamps keep the samples' distance too, and so never go backwards.
  if (filled_) stamp = std::max(stamp, lastStamp_ + LeastGap(interval));
  // The grid stays put: a frame that came late or early moves this
  // sample, not the slots after it.
  nextSlot_ = window.slot + interval;
  lastStamp_ = stamp;
  lastSent_ = fillTime;
  filled_ = true;
  return stamp;
}
