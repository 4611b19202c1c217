#include "mfsource/media_sample.h"

#include <mfapi.h>

#include "mfsource/media_foundation_api.h"
#include "stream/frame_pacer.h"

namespace mfsource {

// NV12, YUY2 and UYVY frames go into Media Foundation's 2D buffers, which
// a client can lock by plane; the rest into plain memory buffers. (Under
// Wine an IYUV 2D buffer does not give back through Lock the bytes written
// through Lock, so IYUV takes a memory buffer too.)
HRESULT CreateSampleBuffer(const CameraMode& mode, dshow::ComPtr<IMFMediaBuffer>& buffer) {
  const PixelLayout layout = mode.layout;
  if (layout == PixelLayout::Nv12 || layout == PixelLayout::Yuy2 || layout == PixelLayout::Uyvy) {
    const GUID subtype = MediaSubtypeOf(layout);
    if (SUCCEEDED(Mf().Create2DMediaBuffer(DWORD(mode.width), DWORD(mode.height), subtype.Data1, FALSE,
                                        buffer.Put()))) {
      return S_OK;
    }
  }
  return Mf().CreateMemoryBuffer(DWORD(SampleFormatOf(mode).imageSize), buffer.Put());
}

bool SupportsPlaneLocks(IMFMediaBuffer* buffer) {
  dshow::ComPtr<IMF2DBuffer> planes;
  return buffer != nullptr && SUCCEEDED(buffer->QueryInterface(IID_IMF2DBuffer, planes.PutVoid()));
}

LockedFrame::LockedFrame(IMFMediaBuffer* buffer, const CameraMode& mode) : buffer_(buffer) {
  const size_t frameBytes = SampleFormatOf(mode).imageSize;
  if (SUCCEEDED(buffer->QueryInterface(IID_IMF2DBuffer, planes_.PutVoid()))) {
    BYTE* firstRow = nullptr;
    LONG pitch = 0;
    if (SUCCEEDED(planes_->Lock2D(&firstRow, &pitch))) {
      // Packed rows: the planes follow one another as in a packed frame.
      if (pitch > 0 && size_t(pitch) == RowBytes(mode.layout, mode.width)) {
        data_ = firstRow;
        capacity_ = frameBytes;
        return;
      }
      planes_->Unlock2D();
    }
    planes_.Reset();
  }
  BYTE* data = nullptr;
  DWORD capacity = 0;
  if (SUCCEEDED(buffer->Lock(&data, &capacity, nullptr))) {
    data_ = data;
    capacity_ = capacity;
  }
}

LockedFrame::~LockedFrame() {
  if (data_ == nullptr) return;
  if (planes_) {
    planes_->Unlock2D();
  } else {
    buffer_->Unlock();
  }
}

HRESULT WrapFilledBuffer(IMFMediaBuffer* buffer, const FrameStream::Sample& filled, bool discontinuity,
                         dshow::ComPtr<IMFSample>& sample) {
  HRESULT result = Mf().CreateSample(sample.Put());
  if (SUCCEEDED(result)) result = sample->AddBuffer(buffer);
  // Stamped when the fill was due, on the clock MFGetSystemTime reads (QPC
  // on Windows; Wine's runs from another epoch).
  const LONGLONG dueAt = Mf().GetSystemTime() - (MonotonicNow() - filled.scheduledAt);
  if (SUCCEEDED(result)) result = sample->SetSampleTime(dueAt);
  if (SUCCEEDED(result)) result = sample->SetSampleDuration(filled.duration);
  if (SUCCEEDED(result)) result = sample->SetUINT32(MFSampleExtension_CleanPoint, filled.syncPoint ? TRUE : FALSE);
  if (SUCCEEDED(result) && (filled.discontinuity || discontinuity)) {
    result = sample->SetUINT32(MFSampleExtension_Discontinuity, TRUE);
  }
  if (FAILED(result)) sample.Reset();
  return result;
}

}  // namespace mfsource
