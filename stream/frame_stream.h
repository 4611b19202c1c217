// One stream of samples from the producer's region, for the DirectShow pin
// and the Media Foundation stream alike: waits until the next sample is
// due, fills the caller's buffer, and says what the sample carries.
//
// Samples keep to the schedule's grid at the stated rate, whatever the
// producer sends. With a numbering producer the stream is frame-locked: a
// new frame goes out the moment it is found within its slot's window (at
// once when the producer sets the wake events, within a few milliseconds
// when it does not), a slot that finds no new frame by its deadline
// repeats the last picture, and a compressed stream sends each frame once
// and nothing in between, marking a discontinuity only where a frame was
// skipped. A producer faster than the type has the frames that fall in
// the windows sent as they are written, the others skipped. With an older
// producer, or none, samples go out on the slots. Every wait ends at once
// when `stop` is signalled, but for the short looks for a producer without
// the events (sleeps of a millisecond, a few in a row around the moment its
// frame is due): those end on their own, and `stop` is seen after them.
//
// Threads: the streaming thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "exchange/frame_region_reader.h"
#include "exchange/frame_signal.h"
#include "stream/frame_delivery.h"
#include "stream/sample_schedule.h"

class FrameStream {
 public:
  // Woken by the events of the reader's region.
  explicit FrameStream(FrameRegionReader& reader) : reader_(reader), delivery_(reader), signal_(reader.names()) {}
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // A new stream: the schedule and stream time start again.
  void Restart() { schedule_.Restart(); }

  struct Sample {
    bool deliver = false;     // false: `stop` was signalled, nothing was filled
    size_t length = 0;        // bytes filled
    int64_t scheduledAt = 0;  // the sample's start on the monotonic clock (MonotonicNow)
    int64_t streamTime = 0;   // the same, from the stream's start
    int64_t duration = 0;     // the interval
    bool syncPoint = true;
    bool discontinuity = false;
  };
  // `interval` in 100-ns units, 10 ms to 1 s.
  Sample Next(uint8_t* data, size_t capacity, const SampleFormat& format, int64_t interval, HANDLE stop);

  // What samples carry without a producer frame; see FrameDelivery.
  void SetPlaceholder(std::shared_ptr<const PlaceholderFrame> picture) { delivery_.SetPlaceholder(std::move(picture)); }

  uint64_t allocationFailures() const { return delivery_.allocationFailures(); }

  // What the stream's own waiting has cost so far: the figures a benchmark
  // sets against the samples.
  struct Counts {
    uint64_t samples = 0;
    uint64_t waits = 0;        // waits for kernel objects, with or without a time-out
    uint64_t sleeps = 0;       // waits for time alone (the short looks), which need no kernel object
    uint64_t emptyWakes = 0;   // wakes and looks that found nothing new, the sample not yet due
    uint64_t polls = 0;        // looks at an event that do not wait
    uint64_t mutexVisits = 0;  // visits to the producer's mutex, a wait and a release each
    uint64_t presenceLooks = 0;  // looks at the producer lock, an open, a query and a close each
  };
  Counts counts() const {
    Counts counts = counts_;
    counts.mutexVisits = reader_.mutexVisits();
    counts.presenceLooks = reader_.presenceLooks();
    return counts;
  }

 private:
  enum class Wake { Stopped, Signalled, TimedOut };
  // Waits until `until` on the monotonic clock, for `stop`, or for `frame`
  // (when given). A moment already past is no wait and no kernel call.
  Wake WaitUntil(int64_t until, HANDLE stop, HANDLE frame);
  // A short look's wait, a millisecond or two, for time alone: no kernel
  // object, so not a round trip to the system where waits are one (Wine).
  // `stop` is looked at by the waits around the looks.
  void SleepUntil(int64_t until);
  // Waits for a new numbered frame inside the window; false when stopped.
  // `frameLocked` tells whether one came in time.
  bool WaitForFrame(const SampleSchedule::Window& window, int64_t interval, bool compressed, HANDLE stop,
                    bool& frameLocked);
  // Notes when the stream first saw each number, and from that the
  // producer's own frame interval; `watching` when it was waiting for it.
  void Observe(uint32_t counter, int64_t now, bool watching);
  // A frame written before its window opened, with the producer's next
  // frame due early in the window: that one goes out instead, as it is
  // written, so that a producer faster than the type has every other (or
  // every third) frame sent at once rather than each late.
  bool NextFrameIsDueInTheWindow(const SampleSchedule::Window& window, int64_t interval, uint32_t newest) const;
  // When to look at the counter next for a producer that does not set the
  // wake events: just before its next frame is due, then every millisecond
  // around it (`brief`: such a short look, which sleeps rather than waits).
  struct Look {
    int64_t at;
    bool brief;
  };
  Look NextLook(int64_t now, int64_t interval) const;
  // Tells the producer the camera is in use, at most every 100 ms.
  void RaiseCaptureFlagNow(int64_t now);

  FrameRegionReader& reader_;
  FrameDelivery delivery_;
  FrameSignal signal_;
  SampleSchedule schedule_;
  Counts counts_;
  int64_t lastFlagRaise_ = 0;
  bool flagRaised_ = false;
  // Whether this producer sets the wake events: unknown until a new frame
  // is found, by a wake or by looking. Until it is known to set them, the
  // stream also looks for frames while it waits.
  enum class Signals { Unknown, Set, NotSet };
  Signals producerSignals_ = Signals::Unknown;
  struct {
    uint32_t counter = 0;
    int64_t at = 0;
    bool watched = false;
  } seen_;                    // the newest number seen, and when it was first seen
  struct {
    uint32_t counter = 0;
    int64_t at = 0;
  } paceFrom_;                // where the count of the producer's pace starts
  int64_t framePeriod_ = 0;   // the producer's frame interval as seen; 0 while unknown
  uint32_t passedOver_ = 0;   // a frame left for the producer's next one; 0: none
  uint32_t knownWhole_ = 0;   // a frame its wake event said was written whole; 0: none
};
