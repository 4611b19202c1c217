// The source's end of the global frame region: creates the region, its
// mutex, its two wake events and the state block in the global namespace
// with a descriptor that admits producers, and keeps them while the source
// lives, so that a producer in any session can copy its frames in. The
// stream reads the region through the ordinary reader, by its names.
//
// Threads: made and destroyed under the source's lock; MarkRead from the
// stream's worker (an interlocked store into the state block).
#pragma once

#include <windows.h>

#include "win32/mapped_view.h"
#include "win32/unique_handle.h"

class GlobalFrameRegion {
 public:
  // Creates (or opens, when another source made them) every object; ok()
  // is false when any could not be had, e.g. without the right to create
  // global objects (an ordinary process outside session 0).
  GlobalFrameRegion();
  GlobalFrameRegion(const GlobalFrameRegion&) = delete;
  GlobalFrameRegion& operator=(const GlobalFrameRegion&) = delete;

  bool ok() const { return static_cast<bool>(stateView_); }
  // Tells producers that a source reads now.
  void MarkRead();

 private:
  win32::UniqueHandle region_;
  win32::UniqueHandle mutex_;
  win32::UniqueHandle events_[2];
  win32::UniqueHandle state_;
  win32::MappedView stateView_;
};
