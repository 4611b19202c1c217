// The producer's copy of each frame into the global frame region, for a
// camera source outside the producer's session (the Media Foundation
// source in the Frame Server). Only while a source reads: at most once a
// second the mirror looks at the source's state block, opens the region
// (which only the source can create) when the block is fresh, and lets go
// of it once the block has gone stale, after leaving "no frame" there. A
// producer with no such source pays a clock read per frame and one failing
// open a second.
//
// Threads: one writer thread at a time, like the frame region writer.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "exchange/camera_identity.h"
#include "exchange/frame_signal.h"
#include "exchange/global_region_names.h"
#include "exchange/shared_names.h"
#include "win32/mapped_view.h"
#include "win32/unique_handle.h"

class GlobalRegionMirror {
 public:
  // Mirrors into `camera`'s global objects (its globalFrame and
  // globalSourceState names).
  explicit GlobalRegionMirror(const CameraIdentity& camera = CameraIdentityOf(1)) : camera_(camera) {}
  GlobalRegionMirror(const GlobalRegionMirror&) = delete;
  GlobalRegionMirror& operator=(const GlobalRegionMirror&) = delete;

  // After the producer's own region took this numbered frame: the same
  // header (counter and all) and bytes go into the global region, when a
  // source reads it. Never blocks longer than the protocol's mutex wait.
  void Write(const FrameRegionHeader& header, const uint8_t* frame, size_t frameBytes);

  // Between frames (a producer that sent a still picture and nothing
  // since): looks at the state block when a look is due, and when a source
  // has started reading since the last look, copies the producer's current
  // frame in, so that the source shows it without waiting for another.
  // `header` and `frame` are what the producer's own region holds now.
  void Poll(const FrameRegionHeader& header, const uint8_t* frame, size_t frameBytes);

  // True while frames are copied (for tests and for the capture state).
  bool attached() const { return static_cast<bool>(regionView_); }
  // The source's last "I read" stamp (MonotonicNow) as the last look found
  // it; 0 when that look found no source reading.
  int64_t sourceReadAt() const { return sourceReadAt_; }

 private:
  void Check(int64_t now);
  void Attach();
  void Detach();
  bool CopyIn(const FrameRegionHeader& header, const uint8_t* frame, size_t frameBytes);

  const CameraIdentity& camera_;
  int64_t nextCheck_ = 0;
  win32::UniqueHandle state_;
  win32::MappedView stateView_;
  win32::UniqueHandle region_;
  win32::MappedView regionView_;
  size_t regionSize_ = 0;
  win32::UniqueHandle mutex_;
  std::optional<FrameSignal> signal_;  // while attached: the source's events, opened only
  FrameRegionHeader lastHeader_{};
  int64_t sourceReadAt_ = 0;
};
