// Tells the producer that a client is using the camera by storing 1 at
// offset 0 of the shared capture-flag region, and lets a producer take the
// flag back. Callable from any thread.
#pragma once

#include <cstdint>

// Creates the 100-byte region when no one has yet (a region the producer made
// first keeps its own size). The region handle is opened once and kept until
// the module unloads, so the flag outlives every filter. Never fails
// visibly: without the region, or without the mutex within its time-out,
// nothing is written.
void RaiseCaptureFlag();

// The producer's side: the flag as it was, cleared to 0 so that the next
// look tells whether a client still raises it; -1 when the region or its
// mutex cannot be had. Uses the same kept region handle, so the flag
// outlives a client that raises it and exits between two looks.
int32_t TakeCaptureFlag();
