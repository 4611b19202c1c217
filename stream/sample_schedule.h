// When each sample of a stream is due and what time it carries, on the
// monotonic clock (100-ns units). Samples sit on a grid one interval apart
// that stays put, so a stream delivers its stated rate, never more and
// never less, whenever the producer's frames come. A sample may lock to a
// new producer frame anywhere in its slot's window: from half an interval
// before the slot to half an interval after it, never within seven eighths
// of an interval of the previous sample as it went out, and never more than
// an interval and a half after it. Stamps keep the same distance: after a
// sample stamped late, the next is stamped seven eighths of an interval
// after it, not on its slot, and the stamps come back to the grid over the
// next few samples. A stall of more than an interval (a slow client, a
// paused graph) starts the grid again from now instead of sending a burst,
// and the sample after it is a discontinuity. Stamps keep the clock's
// time: they never go backwards, never repeat, and run on across stalls.
//
// Threads: one thread at a time (the stream's).
#pragma once

#include <algorithm>
#include <cstdint>

class SampleSchedule {
 public:
  // The next sample is the stream's first, due at once.
  void Restart() { started_ = false; }

  struct Window {
    int64_t slot;      // when the sample is due on the grid
    int64_t earliest;  // a new frame may be sent from here
    int64_t deadline;  // without a new frame by here, the sample goes out all the same
    bool first;        // the stream's first sample
    bool afterStall;   // the grid started again: slots were missed
  };
  // The window of the next sample, as seen at `now`.
  Window Plan(int64_t now, int64_t interval);

  // Books the sample filled at `fillTime` for `window`; `frameLocked` when
  // a new producer frame set the moment. Gives the sample's start time.
  // The sample counts as gone at `fillTime` until Sent says otherwise.
  int64_t Book(const Window& window, int64_t fillTime, bool frameLocked, int64_t interval);

  // When the booked sample really went out, after its fill: the next
  // sample keeps its distance from this moment.
  void Sent(int64_t at) { lastSent_ = std::max(lastSent_, at); }

  // False until the first Plan after a Restart.
  bool started() const { return started_; }

  // The stream's start on the monotonic clock: stream time 0.
  int64_t start() const { return start_; }

 private:
  bool started_ = false;
  bool filled_ = false;
  int64_t start_ = 0;
  int64_t nextSlot_ = 0;
  int64_t lastStamp_ = 0;
  int64_t lastSent_ = 0;  // when the last sample went out
};
