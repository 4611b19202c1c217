#include "stream/frame_pacer.h"

REFERENCE_TIME MonotonicNow() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value.QuadPart;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  // Split so that the multiplication cannot overflow over long uptimes.
  const LONGLONG seconds = counter.QuadPart / frequency, rest = counter.QuadPart % frequency;
  return seconds * 10000000 + rest * 10000000 / frequency;
}

void FramePacer::WaitForNextFill(REFERENCE_TIME interval) {
  REFERENCE_TIME now = MonotonicNow();
  if (!nextStart_ || now - *nextStart_ > interval) nextStart_ = now;
  while (now < *nextStart_) {
    // Rounded up: a sleep may end late, never early.
    Sleep(static_cast<DWORD>((*nextStart_ - now + 9999) / 10000));
    now = MonotonicNow();
  }
  *nextStart_ += interval;
}
