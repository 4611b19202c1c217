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
    if (now >= until) {
      return stop != nullptr && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0 ? Wake::Stopped : Wake::TimedOut;
    }
    const DWORD ms = MillisecondsUntil(until, now);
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

void FrameStream::RaiseCaptureFlagNow(int64_t now) {
  if (flagRaised_ && now - lastFlagRaise_ < kFlagEvery) return;
  RaiseCaptureFlag(reader_.camera(), kFlagMutexTimeoutMs);
  flagRaised_ = true;
  lastFlagRaise_ = now;
}

bool FrameStream::WaitForFrame(const SampleSchedule::Window& window, int64_t interval, bool compressed, HANDLE stop,
                               bool& frameLocked) {
  frameLocked = false;
  int64_t trustWakeFrom = 0;
  for (;;) {
    const int64_t now = MonotonicNow();
    RaiseCaptureFlagNow(now);
    const uint32_t newest = reader_.PeekFrameCounter();
    if (newest == 0) return WaitUntil(window.slot, stop, nullptr) != Wake::Stopped;  // no longer numbered
    const uint32_t lastRead = delivery_.lastCounterRead();
    const bool fresh = newest != lastRead;
    // Only the frame right after the last one read may go early: a
    // producer that has written more since is faster than the stream, and
    // its samples keep to the grid instead of running ahead of it.
    const bool following = lastRead == 0 || newest == NextFrameCounter(lastRead);
    const int64_t opens = following ? window.earliest : std::max(window.earliest, window.slot);
    if (fresh && now >= opens) {
      frameLocked = true;
      return true;
    }
    if (!compressed && now >= window.deadline) return true;
    int64_t until = fresh ? opens : compressed ? now + kCompressedRecheck : window.deadline;
    HANDLE frame = nullptr;
    if (!fresh) {
      if (now >= trustWakeFrom) {
        frame = signal_.EventAfter(newest);
      } else {
        until = std::min(until, trustWakeFrom);
      }
      // Without the events a new frame is found by looking, often enough
      // for it to go out within a small part of an interval.
      if (!producerSignals_) until = std::min(until, now + std::max(interval / 8, kShortestLook));
    }
    const Wake wake = WaitUntil(until, stop, frame);
    if (wake == Wake::Stopped) return false;
    const uint32_t after = reader_.PeekFrameCounter();
    if (wake == Wake::Signalled) {
      // A producer that died between its two signals, or a second producer,
      // can leave the event set with nothing new behind it.
      if (after == newest) {
        trustWakeFrom = MonotonicNow() + kAfterSpuriousWake;
      } else {
        producerSignals_ = true;
      }
    } else if (frame != nullptr && after != 0 && after != newest && WaitForSingleObject(frame, 0) != WAIT_OBJECT_0) {
      // A new frame, and its event still clear: this producer does not set
      // the events (they are optional).
      producerSignals_ = false;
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
    const uint32_t newest = reader_.PeekFrameCounter();
    if (newest != 0 && WaitUntil(MonotonicNow() + interval, stop, signal_.EventAfter(newest)) == Wake::Stopped) {
      return sample;
    }
  }
  for (;;) {
    const SampleSchedule::Window window = schedule_.Plan(MonotonicNow(), interval);
    bool frameLocked = false;
    const bool numbered = reader_.PeekFrameCounter() != 0;
    if (numbered) {
      if (!WaitForFrame(window, interval, compressed, stop, frameLocked)) return sample;
    } else if (WaitUntil(window.slot, stop, nullptr) == Wake::Stopped) {
      return sample;
    }
    const int64_t fillTime = MonotonicNow();
    RaiseCaptureFlagNow(fillTime);
    // The producer's mutex is worth waiting for only while this sample is
    // still within its interval; after that the client gets a repeat.
    const int64_t sampleStart = frameLocked ? fillTime : window.slot;
    const DWORD mutexTimeout = MillisecondsUntil(sampleStart + interval, fillTime);
    const FillOutcome filled = delivery_.Fill(data, capacity, format, mutexTimeout, stop);
    // A compressed stream from a numbering producer sends each frame once:
    // with nothing new, it waits again instead of repeating.
    if (compressed && numbered && filled.repeated) {
      if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return sample;
      continue;
    }
    const int64_t start = schedule_.Book(window, fillTime, frameLocked, interval);
    sample.deliver = true;
    sample.length = filled.length;
    sample.scheduledAt = start;
    sample.streamTime = start - schedule_.start();
    sample.duration = interval;
    sample.syncPoint = filled.syncPoint;
    // A break the client can see: the stream's start, missed slots, a
    // break in what the producer sent, or a frame that went out more than
    // an interval after its slot.
    sample.discontinuity = window.first || window.afterStall || filled.discontinuity ||
                           (frameLocked && fillTime - window.slot > interval);
    return sample;
  }
}
