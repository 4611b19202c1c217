// The producer's one stop signal: Ctrl+C (or the console closing) and
// --stop-after both end up in it, and every sending path and test mode
// waits on it, then leaves "no frame" for clients itself. Callable from any
// thread once installed.
#pragma once

#include <windows.h>

// Installs the Ctrl+C handler and, when stopAfterMs is positive, a timer
// that stops the producer after that many milliseconds.
void InstallStopSignal(long long stopAfterMs);

// True once a stop was asked for; waits up to waitMs (INFINITE: until then).
bool StopRequested(DWORD waitMs = 0);
