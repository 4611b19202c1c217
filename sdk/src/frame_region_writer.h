// The producer's side of the frame region: creates the region with a chosen
// size and writes a header and frame bytes under the producer's mutex.
// A client may still hold a region an earlier producer made; then that one,
// with its own size, is what this writer gets, and it writes no more than
// fits.
//
// Threads: one writer per thread at a time.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "exchange/frame_signal.h"
#include "exchange/shared_names.h"
#include "sdk/src/global_region_mirror.h"
#include "win32/mapped_view.h"
#include "win32/unique_handle.h"

class FrameRegionWriter {
 public:
  // Fails (returns false from ok()) when the region cannot be created or mapped.
  explicit FrameRegionWriter(DWORD regionSize, const FrameRegionNames& names = kCameraRegionNames);

  bool ok() const { return static_cast<bool>(view_); }
  // The region's real size, which is less than asked for when it existed.
  size_t regionSize() const { return regionSize_; }

  // Writes the header exactly as given and as many frame bytes as fit
  // behind it. False when the mutex was not had within the protocol's
  // time-out.
  bool Write(const FrameRegionHeader& header, const uint8_t* frame, size_t frameBytes);

  // Writes a frame as a numbering producer does: the header's counter is
  // the next one, its tag says so (kFrameNumberingTag), and waiting clients
  // are woken once the frame is there.
  // "No frame" (a dataLength of 0) is numbered too, so that clients show
  // the notice at once and a later producer's numbers never repeat one a
  // client has kept. While a camera source outside this session reads the
  // global region, the frame goes there too.
  bool WriteNumbered(FrameRegionHeader header, const uint8_t* frame, size_t frameBytes);

  // Between frames: lets the mirror look for a source outside this
  // session, and hands it the frame the region holds when one has started
  // reading since its last look (see GlobalRegionMirror::Poll).
  void PollMirror();
  // When a source outside this session last read, as the mirror's last
  // look found it (MonotonicNow); 0 for none.
  int64_t mirrorSourceReadAt() const { return mirror_.sourceReadAt(); }

  // The frame number the region's header holds now (it changes under this
  // writer only when a client marks "no frame" for a dead producer or an
  // abandoned mutex); 0 for none.
  uint32_t RegionFrameNumber() const;

  // The counter of the last numbered frame written (or the one the region
  // held when this writer found it); 0 before any.
  uint32_t lastCounter() const { return lastCounter_; }

 private:
  const FrameRegionNames names_;
  size_t regionSize_ = 0;
  win32::UniqueHandle mapping_;
  win32::MappedView view_;
  win32::UniqueHandle mutex_;  // the frame mutex, kept once had
  FrameSignal signal_;
  // A camera's own region only (camera k's region into camera k's global
  // objects): see global_region_mirror.h.
  const int mirroredCamera_;
  GlobalRegionMirror mirror_;
  uint32_t lastCounter_ = 0;
};
