#include "stream/frame_stream.h"

#include <algorithm>

#include "exchange/capture_flag.h"
#include "exchange/frame_counter.h"
#include "stream/frame_pacer.h"
#include "stream/mode_table.h"

namespace {

constexpr int64_t kFlagEvery = 1000000;           // 100 ms
constexpr DWORD kFlagMutexTimeoutMs = 10;         // a flag missed now is raised 100 ms later
constexpr int64_t kCompressedRecheck = 1000000;   // a compressed stream looks again every 100 ms
constexpr int64_t kAfterSpuriousWake = 10000;     // 1 ms: a wake without a new frame is not trusted again sooner
constexpr int64_t kShortestLook = 10000;          // 1 ms: the closest looks for a producer without the events
constexpr int64_t kLookAhead = 10000;             // 1 ms: the first look before a frame is due
constexpr int64_t kLookStep = 10000;              // 1 ms between the looks around that moment
constexpr uint32_t kPaceFrames = 8;               // the fewest frames the producer's pace is counted over
constexpr int64_t kPaceRestart = 20000000;        // 2 s: the longest stretch it is counted over

DWORD MillisecondsUntil(int64_t until, int64_t now) {
  if (until <= now) return 0;
  // Rounded up: a wait may end late, never early.
  return DWORD(std::min<int64_t>((until - now + 9999) / 10000, 10000));
}

}  // namespace

FrameStream::Wake FrameStream::WaitUntil(int64_t until, HANDLE stop, HANDLE frame) {
  // The stop event comes first, so that a stop wins over a frame.
  HANDLE waits[2];
  DWORD count = 0;
  if (stop != nullptr) waits[count++] = stop;
  const DWORD frameIndex = count;
  if (frame != nullptr) waits[count++] = frame;
  for (;;) {
    const int64_t now = MonotonicNow();
    // Each call below is a round trip to the system (a context switch under
    // Wine): a moment already past costs none, and a wait that timed out at
    // its moment is not followed by another look at `stop`.
    if (now >= until) return Wake::TimedOut;
    const DWORD ms = MillisecondsUntil(until, now);
    ++counts_.waits;
    if (count == 0) {
      Sleep(ms);
      continue;
    }
    const DWORD result = WaitForMultipleObjects(count, waits, FALSE, ms);
    if (result == WAIT_OBJECT_0 + frameIndex && frame != nullptr) return Wake::Signalled;
    if (result == WAIT_OBJECT_0 && stop != nullptr) return Wake::Stopped;
    // A handle that cannot be waited on must not turn the wait into a spin.
    if (result == WAIT_FAILED) Sleep(1);
  }
}

void FrameStream::SleepUntil(int64_t until) {
  const int64_t now = MonotonicNow();
  if (now >= until) return;
  ++counts_.sleeps;
  Sleep(MillisecondsUntil(until, now));
}

void FrameStream::RaiseCaptureFlagNow(int64_t now) {
  if (flagRaised_ && now - lastFlagRaise_ < kFlagEvery) return;
  RaiseCaptureFlag(reader_.camera(), kFlagMutexTimeoutMs);
  flagRaised_ = true;
  lastFlagRaise_ = now;
}

void FrameStream::Observe(uint32_t counter, int64_t now, bool watching) {
  if (counter == seen_.counter) return;
  // The producer's pace is counted over many frames found while the stream
  // watched for them (one found after a fill may have come long before), so
  // that one late look moves it little. It starts again after numbers that
  // went back or a pause, and every couple of seconds to follow a change.
  if (watching && counter != 0) {
    const uint32_t frames = counter - paceFrom_.counter;
    const bool paused = seen_.watched && now - seen_.at > kPaceRestart / 2;
    if (paceFrom_.counter == 0 || frames == 0 || frames > kPaceFrames * 64 || paused) {
      paceFrom_ = {counter, now};
    } else if (frames >= kPaceFrames) {
      framePeriod_ = (now - paceFrom_.at) / frames;
      if (now - paceFrom_.at > kPaceRestart) paceFrom_ = {counter, now};
    }
  }
  seen_ = {counter, now, watching};
}

bool FrameStream::NextFrameIsDueInTheWindow(const SampleSchedule::Window& window, int64_t interval,
                                            uint32_t newest) const {
  if (framePeriod_ == 0 || seen_.counter != newest || seen_.at >= window.earliest) return false;
  // Only a producer clearly faster than the type has frames to spare: one
  // at the type's rate that is behind the stream's phase catches up
  // without losing a frame (the earliest moment comes closer every sample).
  if (framePeriod_ * 4 > interval * 3) return false;
  // Due early enough that it, not this one, is the sample's: a quarter of
  // an interval after the slot at the latest, and before the deadline.
  const int64_t due = seen_.at + framePeriod_;
  return due <= window.slot + interval / 4 && due < window.deadline;
}

FrameStream::Look FrameStream::NextLook(int64_t now, int64_t interval) const {
  const Look everyEighth{now + std::max(interval / 8, kShortestLook), false};
  if (framePeriod_ == 0 || seen_.counter == 0 || !seen_.watched) return everyEighth;
  // A producer that keeps its pace is found within a millisecond of its
  // frame: one wait until just before the frame is due, then short looks
  // a millisecond apart until it is there (the first time it was seen lies
  // within a look of its writing, so the next is due about a millisecond
  // after the first of them). One that is late is looked for every eighth
  // of an interval, never later than an interval after its last frame.
  const int64_t period = std::min(framePeriod_, interval);
  const int64_t due = seen_.at + period;
  if (now < due - kLookAhead) return {due - kLookAhead, false};
  if (now < due + period / 4) return {now + kLookStep, true};
  return everyEighth;
}

bool FrameStream::WaitForFrame(const SampleSchedule::Window& window, int64_t interval, bool compressed, HANDLE stop,
                               bool& frameLocked) {
  frameLocked = false;
  knownWhole_ = 0;
  int64_t trustWakeFrom = 0;
  bool watching = false;  // the stream has waited for this look
  for (;;) {
    const int64_t now = MonotonicNow();
    RaiseCaptureFlagNow(now);
    const uint32_t newest = reader_.PeekFrameCounter();
    if (newest == 0) {  // no longer numbered
      return WaitUntil(std::max(window.slot, window.earliest), stop, nullptr) != Wake::Stopped;
    }
    Observe(newest, now, watching);
    watching = true;
    const uint32_t lastRead = delivery_.lastCounterRead();
    // A frame passed over for the producer's next is sent all the same
    // when that one does not come by the deadline.
    const bool passedOver = newest == passedOver_ && now < window.deadline;
    const bool fresh = newest != lastRead && !passedOver;
    // Only the frame right after the last one read may go early: a
    // producer that has written more since is faster than the stream, and
    // its samples keep to the grid instead of running ahead of it.
    const bool following = lastRead == 0 || newest == NextFrameCounter(lastRead);
    const int64_t opens = following ? window.earliest : std::max(window.earliest, window.slot);
    if (fresh && now >= opens) {
      if (now < window.deadline && NextFrameIsDueInTheWindow(window, interval, newest)) {
        passedOver_ = newest;
        continue;
      }
      passedOver_ = 0;
      frameLocked = true;
      return true;
    }
    if (!compressed && now >= window.deadline) return true;
    int64_t until = fresh ? opens : compressed ? now + kCompressedRecheck : window.deadline;
    if (passedOver) until = std::min(until, window.deadline);
    const int64_t due = until;  // when this wait ends unless a look ends it sooner
    HANDLE frame = nullptr;
    bool sleepOnly = false;  // a short look for a producer without the events
    if (!fresh) {
      if (now >= trustWakeFrom) {
        frame = signal_.EventAfter(newest);
      } else {
        until = std::min(until, trustWakeFrom);
      }
      // Without the events a new frame is found by looking, often enough
      // for it to go out within a small part of an interval.
      if (producerSignals_ != Signals::Set) {
        const Look look = NextLook(now, interval);
        if (look.at < until) {
          until = look.at;
          // Only once the producer is known not to set the events: until
          // then the event is waited for, so that its wake says it does.
          sleepOnly = look.brief && producerSignals_ == Signals::NotSet;
        }
      }
    }
    Wake wake = Wake::TimedOut;
    if (sleepOnly) {
      SleepUntil(until);
    } else {
      wake = WaitUntil(until, stop, frame);
    }
    if (wake == Wake::Stopped) return false;
    const uint32_t after = reader_.PeekFrameCounter();
    if (wake == Wake::Signalled) {
      // A producer that died between its two signals, or a second producer,
      // can leave the event set with nothing new behind it.
      if (after == newest) {
        ++counts_.emptyWakes;
        trustWakeFrom = MonotonicNow() + kAfterSpuriousWake;
      } else {
        producerSignals_ = Signals::Set;
        // The event of the frame after `newest` is set only once that
        // frame is written whole; a later number may be a frame still
        // being written.
        knownWhole_ = after == NextFrameCounter(newest) ? after : 0;
      }
    } else if (producerSignals_ == Signals::Unknown && frame != nullptr && after != 0 && after != newest) {
      // A new frame, and its event still clear: this producer does not set
      // the events (they are optional). Asked once: a wake by the event
      // later says it has begun to.
      ++counts_.polls;
      if (WaitForSingleObject(frame, 0) != WAIT_OBJECT_0) producerSignals_ = Signals::NotSet;
    } else if (after == newest && until < due) {
      ++counts_.emptyWakes;  // a look that found nothing
    }
  }
}

FrameStream::Sample FrameStream::Next(uint8_t* data, size_t capacity, const SampleFormat& format, int64_t interval,
                                      HANDLE stop) {
  Sample sample;
  // Types outside these bounds are never installed; the clamp keeps every
  // sum of times below far from overflowing all the same.
  interval = std::clamp<int64_t>(interval, kShortestModeInterval, kLongestModeInterval);
  const bool compressed = IsCompressed(format.geometry.layout);
  // A stream from a numbering producer starts on the producer's next frame,
  // not on the one already there: the schedule's grid then starts in the
  // producer's phase, and each later frame goes out as it is written.
  if (!schedule_.started()) {
    passedOver_ = 0;
    const uint32_t newest = reader_.PeekFrameCounter();
    if (newest != 0) {
      Observe(newest, MonotonicNow(), false);
      const int64_t until = MonotonicNow() + interval;
      // Looked for, too, until the producer is known to set the events.
      for (int64_t now = MonotonicNow(); now < until && reader_.PeekFrameCounter() == newest; now = MonotonicNow()) {
        const int64_t look = producerSignals_ == Signals::Set ? until : std::min(until, NextLook(now, interval).at);
        const Wake wake = WaitUntil(look, stop, signal_.EventAfter(newest));
        if (wake == Wake::Stopped) return sample;
        if (wake == Wake::Signalled) break;
      }
    }
  }
  for (;;) {
    const SampleSchedule::Window window = schedule_.Plan(MonotonicNow(), interval);
    bool frameLocked = false;
    const bool numbered = reader_.PeekFrameCounter() != 0;
    if (numbered) {
      if (!WaitForFrame(window, interval, compressed, stop, frameLocked)) return sample;
    } else if (WaitUntil(std::max(window.slot, window.earliest), stop, nullptr) == Wake::Stopped) {
      return sample;
    }
    const int64_t fillTime = MonotonicNow();
    RaiseCaptureFlagNow(fillTime);
    // The producer's mutex is worth waiting for only while this sample is
    // still within its interval; after that the client gets a repeat.
    const int64_t sampleStart = frameLocked ? fillTime : window.slot;
    const DWORD mutexTimeout = MillisecondsUntil(sampleStart + interval, fillTime);
    const FillOutcome filled =
        delivery_.Fill(data, capacity, format, mutexTimeout, stop, frameLocked ? knownWhole_ : 0);
    // A compressed stream from a numbering producer sends each frame once:
    // with nothing new, it waits again instead of repeating.
    if (compressed && numbered && filled.repeated) {
      ++counts_.polls;
      if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return sample;
      continue;
    }
    const int64_t start = schedule_.Book(window, fillTime, frameLocked, interval);
    schedule_.Sent(MonotonicNow());
    ++counts_.samples;
    sample.deliver = true;
    sample.length = filled.length;
    sample.scheduledAt = start;
    sample.streamTime = start - schedule_.start();
    sample.duration = interval;
    sample.syncPoint = filled.syncPoint;
    // A break the client can see: the stream's start, a break in what the
    // producer sent, and for an uncompressed stream missed slots or a frame
    // that went out more than an interval after its slot. A compressed
    // stream has no slots to miss: it breaks only where a frame was
    // skipped, which the fill tells.
    sample.discontinuity = window.first || filled.discontinuity ||
                           (!compressed && (window.afterStall || (frameLocked && fillTime - window.slot > interval)));
    return sample;
  }
}
