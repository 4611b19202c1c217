// Tells the producer that a client is using the camera by storing 1 at
// offset 0 of the shared capture-flag region. Callable from any thread.
#pragma once

// Creates the 100-byte region when no one has yet (a region the producer made
// first keeps its own size). The region handle is opened once and kept until
// the module unloads, so the flag outlives every filter. Never fails
// visibly: without the region, or without the mutex within its time-out,
// nothing is written.
void RaiseCaptureFlag();
