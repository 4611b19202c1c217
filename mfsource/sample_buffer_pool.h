// The buffers of the stream's recent samples, kept and handed out again
// once the client has let go of them: a new Media Foundation buffer of a
// large frame costs an allocation and a fault on every page, several times
// one copy of the frame.
//
// Threads: the stream's worker, and its owner while no worker runs.
#pragma once

#include <mfidl.h>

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

 private:
  static constexpr size_t kKeptBuffers = 6;
  CameraMode mode_{};
  std::vector<dshow::ComPtr<IMFMediaBuffer>> kept_;
};

}  // namespace mfsource
