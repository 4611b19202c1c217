#include "tools/producer/stop_signal.h"

#include "win32/unique_handle.h"

namespace {

// Manual-reset: once set, every later look sees the stop.
win32::UniqueHandle stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
// Signalled when --stop-after's time is up; never set without it.
win32::UniqueHandle stopTimer;

BOOL WINAPI StopOnCtrlC(DWORD) {
  SetEvent(stopEvent.get());
  return TRUE;  // handled: the sending loop ends the process itself
}

}  // namespace

void InstallStopSignal(long long stopAfterMs) {
  SetConsoleCtrlHandler(StopOnCtrlC, TRUE);
  if (stopAfterMs <= 0) return;
  stopTimer.reset(CreateWaitableTimerW(nullptr, TRUE, nullptr));
  LARGE_INTEGER due;
  due.QuadPart = -stopAfterMs * 10000;  // relative, in 100-ns units
  if (stopTimer) SetWaitableTimer(stopTimer.get(), &due, 0, nullptr, nullptr, FALSE);
}

bool StopRequested(DWORD waitMs) {
  const HANDLE signals[] = {stopEvent.get(), stopTimer.get()};
  const DWORD count = stopTimer ? 2 : 1;
  const DWORD result = WaitForMultipleObjects(count, signals, FALSE, waitMs);
  return result < WAIT_OBJECT_0 + count;  // a time-out or a failure is no stop
}
