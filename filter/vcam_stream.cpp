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

CVCamStream::~CVCamStream() {
  // The streaming thread uses this object's members: it must end before
  // any of them goes, not in a base class's destructor afterwards.
  StopStreamingThread();
}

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
  return BuildVideoMediaType(RefreshCurrentFormat(frameRegion), type);
}

AM_MEDIA_TYPE* CVCamStream::CopyCurrentType() {
  dshow::CAutoLock guard(&mediaTypeLock);
  return dshow::CreateMediaType(&mt);
}

std::optional<CVCamStream::StreamParameters> CVCamStream::CurrentStreamParameters() {
  dshow::CAutoLock guard(&mediaTypeLock);
  const std::optional<FrameGeometry> geometry = GeometryOfType(mt);
  if (!geometry) return std::nullopt;
  const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  return StreamParameters{{*geometry, info.bmiHeader.biSizeImage}, PacingInterval(info.AvgTimePerFrame)};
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
    const DWORD imageSize = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biSizeImage;
    // An allocator asked for no bytes, or for a wrapped size, fails or
    // worse in some clients: refuse instead.
    if (imageSize == 0 || imageSize > 0x7FFFFFFFu) return VFW_E_INVALIDMEDIATYPE;
    request->cbBuffer = static_cast<long>(imageSize);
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
  const std::optional<StreamParameters> parameters = CurrentStreamParameters();
  const REFERENCE_TIME interval = parameters ? parameters->interval : kFrameInterval;
  pacer_.WaitForNextFill(interval);
  if (!parameters) return S_OK;
  return delivery_.Fill(sample, parameters->format, interval, streamTime);
}

HRESULT CVCamStream::OnThreadCreate() {
  streamTime = 0;
  pacer_.Restart();
  return S_OK;
}
