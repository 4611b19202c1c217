#include "filter/vcam_stream.h"

#include "filter/vcam.h"
#include "stream/frame_delivery.h"
#include "stream/video_format.h"

namespace {
constexpr long kSampleBuffers = 2;
}  // namespace

CVCamStream::CVCamStream(HRESULT* result, CVCam* parent)
    : CSourceStream(kCameraName, result, parent, kCameraName), parentFilter(parent) {
  // Building the pin already marks the camera in use and reads the
  // producer's header once.
  if (FAILED(BuildFreshType(mt)) && result != nullptr) *result = E_OUTOFMEMORY;
}

CVCamStream::~CVCamStream() = default;

HRESULT CVCamStream::QueryInterface(REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  if (iid == IID_IAMStreamConfig) {
    *result = static_cast<IAMStreamConfig*>(this);
  } else if (iid == IID_IKsPropertySet) {
    *result = static_cast<IKsPropertySet*>(this);
  } else {
    return GetOwner()->QueryInterface(iid, result);
  }
  AddRef();
  return S_OK;
}

HRESULT CVCamStream::BuildFreshType(dshow::CMediaType& type) {
  dshow::CAutoLock guard(&refreshLock_);
  RefreshCurrentFormat(frameRegion);
  return BuildVideoMediaType(frameRegion.currentFormat, type);
}

AM_MEDIA_TYPE* CVCamStream::CopyCurrentType() {
  dshow::CAutoLock guard(&mediaTypeLock);
  return dshow::CreateMediaType(&mt);
}

REFERENCE_TIME CVCamStream::CurrentFrameInterval() {
  dshow::CAutoLock guard(&mediaTypeLock);
  // Only streamable types are ever installed; the test keeps it that way.
  if (!HasVideoInfoBlock(mt)) return kFrameInterval;
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
}

HRESULT CVCamStream::CheckMediaType(const dshow::CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  dshow::CAutoLock guard(&mediaTypeLock);
  return *type == mt ? S_OK : E_INVALIDARG;
}

HRESULT CVCamStream::GetMediaType(int position, dshow::CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 8) return VFW_S_NO_MORE_ITEMS;
  if (type == nullptr) return E_POINTER;
  if (position == 0) {
    dshow::CAutoLock guard(&mediaTypeLock);
    return type->Set(mt);
  }
  return BuildFreshType(*type);
}

HRESULT CVCamStream::DecideBufferSize(IMemAllocator* memAllocator, ALLOCATOR_PROPERTIES* request) {
  if (memAllocator == nullptr || request == nullptr) return E_POINTER;
  dshow::CAutoLock stateLock(lock);
  {
    dshow::CAutoLock typeLock(&mediaTypeLock);
    if (!HasVideoInfoBlock(mt)) return VFW_E_INVALIDMEDIATYPE;
    request->cbBuffer = static_cast<long>(reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biSizeImage);
  }
  // Two, not one: a downstream filter that copies each sample into another
  // sample of the same allocator (Wine's Smart Tee, which the capture graph
  // builder inserts) waits forever for a second buffer while the streaming
  // thread holds the only one.
  request->cBuffers = kSampleBuffers;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT result = memAllocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CVCamStream::FillBuffer(IMediaSample* sample) {
  Sleep(kFillPacingMs);
  return FillVideoSample(sample, CurrentFrameInterval(), streamTime, frameRegion);
}

HRESULT CVCamStream::OnThreadCreate() {
  streamTime = 0;
  return S_OK;
}
