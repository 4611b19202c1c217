// The producer's side of the frame region: creates "VellomarVCam" with a
// chosen size and writes a header and frame bytes under the producer's mutex.
// A client may still hold a region an earlier producer made; then that one,
// with its own size, is what this writer gets, and it writes no more than
// fits.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "exchange/shared_names.h"
#include "win32/mapped_view.h"
#include "win32/unique_handle.h"

class FrameRegionWriter {
 public:
  // Fails (returns false from ok()) when the region cannot be created or mapped.
  explicit FrameRegionWriter(DWORD regionSize);

  bool ok() const { return static_cast<bool>(view_); }
  // The region's real size, which is less than asked for when it existed.
  size_t regionSize() const { return regionSize_; }

  // Writes the header and as many frame bytes as fit behind it. False when
  // the mutex was not had within the protocol's time-out.
  bool Write(const FrameRegionHeader& header, const uint8_t* frame, size_t frameBytes);

 private:
  size_t regionSize_ = 0;
  win32::UniqueHandle mapping_;
  win32::MappedView view_;
};
