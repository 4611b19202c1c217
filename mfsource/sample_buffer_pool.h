// The buffers of the stream's samples, kept and handed out again once the
// client has let go of them: a new Media Foundation buffer of a large frame
// costs an allocation and a fault on every page, several times one copy of
// the frame. Every buffer made is kept (up to a bound on memory), so that
// however many samples a client holds at once, steady streaming makes no
// new buffer once it has as many as the client holds.
//
// Threads: the stream's worker, and its owner while no worker runs.
#pragma once

#include <mfidl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dshow/com_ptr.h"
#include "mfsource/camera_modes.h"

namespace mfsource {

class SampleBufferPool {
 public:
  // A buffer for one frame of `mode` that no sample in a client's hands
  // holds. A change of mode lets go of every kept buffer.
  HRESULT Take(const CameraMode& mode, dshow::ComPtr<IMFMediaBuffer>& buffer);
  // Lets go of every kept buffer (a stopped stream keeps no frames).
  void Clear() { kept_.clear(); }

  // Buffers made since the pool was created.
  uint64_t buffersMade() const { return made_; }
  // How many buffers of a frame of `frameBytes` the pool keeps at most:
  // 256 MB worth, and never fewer than 4 nor more than 32.
  static size_t KeptBuffers(size_t frameBytes);

 private:
  CameraMode mode_{};
  size_t limit_ = 0;
  std::vector<dshow::ComPtr<IMFMediaBuffer>> kept_;
  uint64_t made_ = 0;
};

}  // namespace mfsource
