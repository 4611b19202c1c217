// Helpers of the Media Foundation source tests: Media Foundation started
// for the test, and Wine's real source reader over a media source, read
// synchronously one sample at a time.
#pragma once

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdint>
#include <vector>

#include "dshow/com_ptr.h"
#include "mfsource/camera_modes.h"

// MFStartup for the object's life.
class MediaFoundation {
 public:
  MediaFoundation() : result_(MFStartup(MF_VERSION, MFSTARTUP_FULL)) {}
  ~MediaFoundation() {
    if (SUCCEEDED(result_)) MFShutdown();
  }
  MediaFoundation(const MediaFoundation&) = delete;
  MediaFoundation& operator=(const MediaFoundation&) = delete;
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

constexpr DWORD kVideo = DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

struct ReadFrame {
  HRESULT result = E_FAIL;
  DWORD flags = 0;
  LONGLONG time = 0;
  LONGLONG duration = 0;
  int64_t receivedAt = 0;  // MFGetSystemTime() when ReadSample returned
  bool discontinuity = false;
  bool cleanPoint = false;
  std::vector<uint8_t> bytes;
};

inline ReadFrame ReadOneFrame(IMFSourceReader* reader) {
  ReadFrame frame;
  dshow::ComPtr<IMFSample> sample;
  DWORD index = 0;
  frame.result = reader->ReadSample(kVideo, 0, &index, &frame.flags, &frame.time, sample.Put());
  frame.receivedAt = MFGetSystemTime();
  if (FAILED(frame.result) || !sample) return frame;
  sample->GetSampleDuration(&frame.duration);
  frame.discontinuity = MFGetAttributeUINT32(sample.Get(), MFSampleExtension_Discontinuity, FALSE) != FALSE;
  frame.cleanPoint = MFGetAttributeUINT32(sample.Get(), MFSampleExtension_CleanPoint, FALSE) != FALSE;
  dshow::ComPtr<IMFMediaBuffer> buffer;
  if (FAILED(sample->ConvertToContiguousBuffer(buffer.Put()))) return frame;
  BYTE* data = nullptr;
  DWORD length = 0;
  if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
    frame.bytes.assign(data, data + length);
    buffer->Unlock();
  }
  return frame;
}

inline std::vector<dshow::ComPtr<IMFMediaType>> NativeTypes(IMFSourceReader* reader) {
  std::vector<dshow::ComPtr<IMFMediaType>> types;
  for (DWORD i = 0;; ++i) {
    dshow::ComPtr<IMFMediaType> type;
    if (FAILED(reader->GetNativeMediaType(kVideo, i, type.Put()))) break;
    types.push_back(type);
  }
  return types;
}

// The type handler of the source's one stream, as a pipeline reaches it
// without a reader: the presentation descriptor's first stream.
inline dshow::ComPtr<IMFMediaTypeHandler> StreamTypeHandler(IMFMediaSource* source) {
  dshow::ComPtr<IMFPresentationDescriptor> presentation;
  dshow::ComPtr<IMFStreamDescriptor> descriptor;
  dshow::ComPtr<IMFMediaTypeHandler> handler;
  BOOL selected = FALSE;
  if (SUCCEEDED(source->CreatePresentationDescriptor(presentation.Put())) &&
      SUCCEEDED(presentation->GetStreamDescriptorByIndex(0, &selected, descriptor.Put()))) {
    descriptor->GetMediaTypeHandler(handler.Put());
  }
  return handler;
}
