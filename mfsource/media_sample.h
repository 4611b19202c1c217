// One Media Foundation sample of a mode: a buffer from Media Foundation's
// own allocators, filled in place by the caller's fill, then wrapped in a
// sample stamped on Media Foundation's clock with its clean point and
// discontinuity. The stream makes each sample this way, and the bench
// measures it.
//
// Threads: any; keeps nothing.
#pragma once

#include <mfidl.h>

#include "dshow/com_ptr.h"
#include "mfsource/camera_modes.h"
#include "mfsource/media_types.h"
#include "stream/frame_stream.h"

namespace mfsource {

// A 2D buffer for NV12, YUY2 and UYVY, a memory buffer for the rest, with
// room for one frame of the mode.
HRESULT CreateSampleBuffer(const CameraMode& mode, dshow::ComPtr<IMFMediaBuffer>& buffer);

// True for a buffer a client may lock by plane (IMF2DBuffer).
bool SupportsPlaneLocks(IMFMediaBuffer* buffer);

// The sample around a filled buffer: time (the fill's due time moved onto
// MFGetSystemTime's clock), duration, clean point, and a discontinuity
// when the fill reports one or `discontinuity` says so.
HRESULT WrapFilledBuffer(IMFMediaBuffer* buffer, const FrameStream::Sample& filled, bool discontinuity,
                         dshow::ComPtr<IMFSample>& sample);

// The buffer's bytes for a fill, laid out as one packed frame of the mode.
// A 2D buffer whose rows are packed is written in place; any other is
// written through its contiguous view (which may cost the buffer a copy).
// Unlocks on destruction.
class LockedFrame {
 public:
  LockedFrame(IMFMediaBuffer* buffer, const CameraMode& mode);
  ~LockedFrame();
  LockedFrame(const LockedFrame&) = delete;
  LockedFrame& operator=(const LockedFrame&) = delete;

  uint8_t* data() const { return data_; }
  size_t capacity() const { return capacity_; }

 private:
  IMFMediaBuffer* buffer_;
  dshow::ComPtr<IMF2DBuffer> planes_;  // set while locked as a 2D buffer
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

// Takes a buffer from `take(buffer)`, calls fill(data, capacity) ->
// FrameStream::Sample while it is locked, and wraps it. S_FALSE, without a
// sample, when the fill delivered nothing (the stream was stopped).
template <typename Take, typename Fill>
HRESULT MakeMediaSample(const CameraMode& mode, Take&& take, Fill&& fill, bool discontinuity,
                        dshow::ComPtr<IMFSample>& sample) {
  dshow::ComPtr<IMFMediaBuffer> buffer;
  HRESULT result = take(buffer);
  if (FAILED(result)) return result;
  FrameStream::Sample filled;
  {
    const LockedFrame frame(buffer.Get(), mode);
    if (frame.data() == nullptr) return E_FAIL;
    filled = fill(frame.data(), frame.capacity());
  }
  buffer->SetCurrentLength(DWORD(filled.length));
  if (!filled.deliver) return S_FALSE;
  return WrapFilledBuffer(buffer.Get(), filled, discontinuity, sample);
}

}  // namespace mfsource
