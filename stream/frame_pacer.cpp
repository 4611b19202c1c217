#include "stream/frame_pacer.h"

#include <windows.h>

int64_t MonotonicNow() {
  // Asked each time: it is fixed at boot, and reading it costs less than
  // a sample's smallest copy.
  LARGE_INTEGER frequencyValue;
  QueryPerformanceFrequency(&frequencyValue);
  const LONGLONG frequency = frequencyValue.QuadPart;
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  // Split so that the multiplication cannot overflow over long uptimes.
  const LONGLONG seconds = counter.QuadPart / frequency, rest = counter.QuadPart % frequency;
  return seconds * 10000000 + rest * 10000000 / frequency;
}

void FramePacer::WaitForNextFill(int64_t interval) {
  int64_t now = MonotonicNow();
  if (!nextStart_ || now - *nextStart_ > interval) nextStart_ = now;
  while (now < *nextStart_) {
    // Rounded up: a sleep may end late, never early.
    Sleep(static_cast<DWORD>((*nextStart_ - now + 9999) / 10000));
    now = MonotonicNow();
  }
  *nextStart_ += interval;
}
