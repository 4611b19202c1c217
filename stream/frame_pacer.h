// Starts each fill one frame interval after the previous fill started, so
// a client receives frames at the rate the type states however long it
// takes with each sample. Never early; after a stall of more than one
// interval (a pause, a slow client) the schedule starts again from now
// instead of sending a burst to catch up.
//
// Threads: the streaming thread only.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <optional>

class FramePacer {
 public:
  // The next fill starts at once.
  void Restart() { nextStart_.reset(); }
  // Waits until the next fill is due, then books the one after it.
  void WaitForNextFill(REFERENCE_TIME interval);

 private:
  std::optional<REFERENCE_TIME> nextStart_;
};

// A monotonic clock in 100-ns units.
REFERENCE_TIME MonotonicNow();
