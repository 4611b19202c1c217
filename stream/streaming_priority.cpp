#include "stream/streaming_priority.h"

#include <mmsystem.h>

namespace {

constexpr UINT kTimerPeriodMs = 1;

}  // namespace

StreamingPriority::StreamingPriority()
    : thread_(GetCurrentThread()), previousPriority_(GetThreadPriority(GetCurrentThread())) {
  // Only raised, never lowered: a client that runs its own thread higher
  // keeps it so.
  if (previousPriority_ != THREAD_PRIORITY_ERROR_RETURN && previousPriority_ < THREAD_PRIORITY_ABOVE_NORMAL) {
    priorityRaised_ = SetThreadPriority(thread_, THREAD_PRIORITY_ABOVE_NORMAL) != FALSE;
  }
  timerRaised_ = timeBeginPeriod(kTimerPeriodMs) == TIMERR_NOERROR;
}

StreamingPriority::~StreamingPriority() {
  if (timerRaised_) timeEndPeriod(kTimerPeriodMs);
  if (priorityRaised_) SetThreadPriority(thread_, previousPriority_);
}
