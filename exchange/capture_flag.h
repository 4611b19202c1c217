// Tells the producer that a client is using a camera by storing 1 at
// offset 0 of that camera's shared capture-flag region, and lets a producer
// take the flag back. Each camera has its own region and mutex (see
// exchange/camera_identity.h), so a client of one camera never raises
// another's flag. Callable from any thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "exchange/camera_identity.h"
#include "exchange/shared_names.h"

// Creates the camera's 100-byte region when no one has yet (a region the
// producer made first keeps its own size). The region handle is opened once
// per camera and kept until the module unloads, so the flag outlives every
// filter. Never fails visibly: without the region, or without the mutex
// within its time-out (the protocol's second, or less for a caller that
// cannot wait so long), nothing is written.
void RaiseCaptureFlag(const CameraIdentity& camera, DWORD mutexTimeoutMs = kSharedMutexTimeoutMs);

// The producer's side: the flag as it was, cleared to 0 so that the next
// look tells whether a client still raises it; -1 when the region or its
// mutex cannot be had. Uses the same kept region handle, so the flag
// outlives a client that raises it and exits between two looks.
int32_t TakeCaptureFlag(const CameraIdentity& camera);

// Camera 1's flag, as the protocol has always had it.
inline void RaiseCaptureFlag(DWORD mutexTimeoutMs = kSharedMutexTimeoutMs) {
  RaiseCaptureFlag(CameraIdentityOf(1), mutexTimeoutMs);
}
