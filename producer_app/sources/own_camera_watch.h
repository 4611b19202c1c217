// Whether one of this project's own cameras, used as a video device, shows
// its producer's pictures or only its notice. The camera's stream cannot
// say: it repeats its last frame, or shows the notice, either way with
// samples on time. So the watch reads what the camera itself reads: its
// frame region ("no frame" means the notice), and its producer lock, which
// a living producer owns for as long as it sends. A lock that is free or
// abandoned while the region still holds a frame means the producer ended
// without saying "no frame" (it was killed, or crashed): its last frame is
// frozen, not live.
//
// The lock is looked at, never taken (a producer starting at that moment
// must not find the camera taken), and its handle is kept once had, so that
// the lock outlives the producer that made it and its state can be read.
// A producer older than the lock never makes one: its frames count as live.
//
// Threads: one thread at a time.
#pragma once

#include "exchange/frame_region_reader.h"
#include "win32/unique_handle.h"

namespace producer_app {

class OwnCameraWatch {
 public:
  explicit OwnCameraWatch(int camera);

  // True while the camera's producer sends: a frame in the region, and a
  // lock that is owned (or no lock at all).
  bool Fed();

 private:
  enum class LockState { Unknown, Owned, Free };
  LockState ReadLock();

  int camera_;
  FrameRegionReader region_;
  win32::UniqueHandle lock_;
};

}  // namespace producer_app
