// Wakes every client the moment a numbered frame is written, through two
// named manual-reset events, one per parity of the frame counter. Before
// the producer writes frame n it resets the event of n + 1's parity; after
// writing it, it sets the event of n's parity. A client that has seen frame
// c waits for the event of c + 1's parity: it was reset before c was
// written, so it is set exactly when a later frame is there. Nothing is
// registered per client, so a producer with no client pays two calls a
// frame, and a producer that dies leaves clients to their own deadlines.
//
// Threads: any; the handles are opened once and kept.
#pragma once

#include <windows.h>

#include <cstdint>

#include "exchange/shared_names.h"
#include "win32/shared_handle_slot.h"

class FrameSignal {
 public:
  // With `openOnlyAccess`, the events are only opened, with just that
  // access, never created: for objects someone else makes and secures (the
  // global region's source). Otherwise they are created when missing.
  explicit FrameSignal(const FrameRegionNames& names = kCameraRegionNames, DWORD openOnlyAccess = 0)
      : names_(names), openOnlyAccess_(openOnlyAccess) {}
  FrameSignal(const FrameSignal&) = delete;
  FrameSignal& operator=(const FrameSignal&) = delete;

  // The producer's side, around writing frame `counter`.
  void BeforeWriting(uint32_t counter);
  void AfterWriting(uint32_t counter);

  // The client's side: the event that is set once a frame after `seen` is
  // written; null when it cannot be had.
  HANDLE EventAfter(uint32_t seen);

 private:
  HANDLE Event(uint32_t counter);

  const FrameRegionNames names_;
  const DWORD openOnlyAccess_;
  win32::SharedHandleSlot events_[2];
};
