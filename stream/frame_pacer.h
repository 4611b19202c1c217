// Starts each fill one frame interval after the previous fill started, so
// a client receives frames at the rate the type states however long it
// takes with each sample. Never early; after a stall of more than one
// interval (a pause, a slow client) the schedule starts again from now
// instead of sending a burst to catch up.
//
// The camera's streaming thread paces its fills with it, and the producer
// SDK paces a producer's frames.
//
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <optional>

class FramePacer {
 public:
  // The next fill starts at once.
  void Restart() { nextStart_.reset(); }
  // Waits until the next fill is due, then books the one after it.
  // `interval` in 100-ns units.
  void WaitForNextFill(int64_t interval);

 private:
  std::optional<int64_t> nextStart_;
};

// A monotonic clock in 100-ns units.
int64_t MonotonicNow();
