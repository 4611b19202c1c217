// IAMStreamConfig of the camera's pin: eight alike capabilities built from
// a fresh read of the producer's header, and the format a client chooses.
#include "filter/vcam.h"
#include "filter/vcam_stream.h"
#include "stream/video_format.h"

namespace {

constexpr int kCapabilityCount = 8;
constexpr SIZE kSmallestSize = {80, 60};
constexpr LONG kMinBitsPerSecond = 23040;
constexpr LONG kMaxBitsPerSecond = 1194393600;
// No intermediate crop sizes are offered; 1 rather than 0 so that a client
// stepping through sizes by the granularity still advances.
constexpr int kCropGranularity = 1;

void FillCapabilities(VIDEO_STREAM_CONFIG_CAPS& caps, LONG width, LONG height) {
  const SIZE size = {width, height};
  caps.guid = FORMAT_VideoInfo;
  caps.VideoStandard = 0;  // AnalogVideo_None
  caps.InputSize = size;
  caps.MinCroppingSize = kSmallestSize;
  caps.MaxCroppingSize = size;
  caps.CropGranularityX = kCropGranularity;
  caps.CropGranularityY = kCropGranularity;
  caps.CropAlignX = 0;
  caps.CropAlignY = 0;
  caps.MinOutputSize = kSmallestSize;
  caps.MaxOutputSize = size;
  caps.OutputGranularityX = 0;
  caps.OutputGranularityY = 0;
  caps.StretchTapsX = 0;
  caps.StretchTapsY = 0;
  caps.ShrinkTapsX = 0;
  caps.ShrinkTapsY = 0;
  caps.MinFrameInterval = kFrameInterval;
  caps.MaxFrameInterval = kFrameInterval;
  caps.MinBitsPerSecond = kMinBitsPerSecond;
  caps.MaxBitsPerSecond = kMaxBitsPerSecond;
}

}  // namespace

HRESULT CVCamStream::SetFormat(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // The streaming thread, buffer sizing and capabilities all read the block
  // as a VIDEOINFOHEADER of a frame the pin can fill: nothing else may
  // become current.
  HRESULT fillable = CheckFillableType(*type);
  if (FAILED(fillable)) return fillable;
  dshow::CMediaType replacement;
  HRESULT copied = replacement.Set(*type);
  if (FAILED(copied)) return copied;
  bool reconnect = false;
  {
    // Under the state lock, so that the filter cannot leave the stopped
    // state between the check and the change.
    dshow::CAutoLock stateLock(lock);
    const bool isConnected = IsConnected();
    // The downstream pin keeps the type it connected with while the graph
    // runs: changing ours then would describe buffers that do not exist.
    if (isConnected && !parentFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    dshow::CAutoLock typeLock(&mediaTypeLock);
    std::swap(static_cast<AM_MEDIA_TYPE&>(mt), static_cast<AM_MEDIA_TYPE&>(replacement));
    reconnect = isConnected;
  }
  // `replacement` now holds the old type and frees it outside the locks.
  // A graph reconnects only a stopped filter (Reconnect's contract).
  if (reconnect) {
    if (IFilterGraph* graph = parentFilter->Graph()) graph->Reconnect(static_cast<IPin*>(this));
  }
  return S_OK;
}

HRESULT CVCamStream::GetFormat(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return S_OK;
  *type = CopyCurrentType();
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVCamStream::GetNumberOfCapabilities(int* count, int* size) {
  if (count == nullptr || size == nullptr) return E_POINTER;
  *count = kCapabilityCount;
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CVCamStream::GetStreamCaps(int, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (type == nullptr) return E_POINTER;
  AM_MEDIA_TYPE* copy = CopyCurrentType();
  if (copy == nullptr) {
    *type = nullptr;
    return E_OUTOFMEMORY;
  }
  if (!HasVideoInfoBlock(*copy)) {
    dshow::DeleteMediaType(copy);
    *type = nullptr;
    return VFW_E_INVALIDMEDIATYPE;
  }
  // Type and capabilities come from the same single read of the header.
  const CurrentFormat format = RefreshCurrentFormat(frameRegion);
  BuildCapabilityMediaType(format, *copy);
  *type = copy;
  if (caps == nullptr) return E_POINTER;  // the type stays with the caller
  FillCapabilities(*reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS*>(caps), format.width, format.height);
  return S_OK;
}
