// IAMStreamConfig of the camera's pin: one capability per mode of the table
// of the producer's newest format known, each with the ranges
// SetFormat honours, and the format a client chooses.
#include <algorithm>
#include <vector>

#include "filter/vcam.h"
#include "filter/vcam_stream.h"
#include "stream/mode_table.h"
#include "stream/video_format.h"
#include "win32/com_boundary.h"

namespace {

LONG BitsPerSecond(DWORD frameBytes, int64_t interval) {
  const double bits = double(frameBytes) * 8.0 * 1e7 / double(interval);
  return bits >= 2147483647.0 ? 0x7FFFFFFF : LONG(bits);
}

// What a client may make of the mode's type before SetFormat: any size from
// 80 x 60 to the largest side the pin fills, in the layout's steps (a
// compressed layout only at its own size), any interval from 10 ms to 1 s.
void FillCapabilities(const StreamMode& mode, DWORD frameBytes, VIDEO_STREAM_CONFIG_CAPS& caps) {
  const PixelLayout layout = mode.geometry.layout;
  const SIZE size = {mode.geometry.width, std::abs(mode.geometry.height)};
  const bool scalable = !IsCompressed(layout);
  const SIZE smallest = scalable ? SIZE{kSmallestModeWidth, kSmallestModeHeight} : size;
  const SIZE largest = scalable ? SIZE{kLargestFrameSide, kLargestFrameSide} : size;
  const int stepX = scalable ? WidthStep(layout) : 1, stepY = scalable ? HeightStep(layout) : 1;
  caps = {};
  caps.guid = FORMAT_VideoInfo;
  caps.VideoStandard = 0;  // AnalogVideo_None
  caps.InputSize = size;
  // The whole picture is scaled, never cropped: a crop is the mode's size.
  caps.MinCroppingSize = size;
  caps.MaxCroppingSize = size;
  caps.CropGranularityX = stepX;
  caps.CropGranularityY = stepY;
  caps.MinOutputSize = smallest;
  caps.MaxOutputSize = largest;
  caps.OutputGranularityX = stepX;
  caps.OutputGranularityY = stepY;
  caps.MinFrameInterval = kShortestFrameInterval;
  caps.MaxFrameInterval = kLongestFrameInterval;
  caps.MinBitsPerSecond = BitsPerSecond(frameBytes, kLongestFrameInterval);
  caps.MaxBitsPerSecond = BitsPerSecond(frameBytes, kShortestFrameInterval);
}

}  // namespace

HRESULT CVCamStream::SetFormat(AM_MEDIA_TYPE* type) try {
  if (type == nullptr) return E_POINTER;
  // The streaming thread, buffer sizing and capabilities all read the block
  // as a VIDEOINFOHEADER of a frame the pin can fill: nothing else may
  // become current.
  const CurrentFormat producer = formats_.Current()->format;
  HRESULT fillable = CheckFillableType(*type, producer);
  if (FAILED(fillable)) return fillable;
  dshow::CMediaType replacement;
  HRESULT copied = CopyWithExactSizes(*type, producer, replacement);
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
    formatChosen_ = true;
    reconnect = isConnected;
  }
  // `replacement` now holds the old type and frees it outside the locks.
  // A graph reconnects only a stopped filter (Reconnect's contract).
  if (reconnect) {
    if (IFilterGraph* graph = parentFilter->Graph()) graph->Reconnect(static_cast<IPin*>(this));
  }
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CVCamStream::GetFormat(AM_MEDIA_TYPE** type) try {
  if (type == nullptr) return E_POINTER;
  *type = CopyCurrentType();
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CVCamStream::GetNumberOfCapabilities(int* count, int* size) try {
  if (count == nullptr || size == nullptr) return E_POINTER;
  *count = int(formats_.Current()->modes.size());
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CVCamStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) try {
  // Both out-pointers before anything is built: a type handed out with a
  // failure would be one the caller never frees.
  if (type == nullptr || caps == nullptr) return E_POINTER;
  if (index < 0) return E_INVALIDARG;
  // Type and capabilities come from the same single read of the header.
  const std::shared_ptr<const FormatCache::Snapshot> known = formats_.Current();
  if (size_t(index) >= known->modes.size()) return S_FALSE;
  const StreamMode& mode = known->modes[size_t(index)];
  dshow::CMediaType built;
  if (FAILED(BuildModeMediaType(mode, built))) return E_OUTOFMEMORY;
  *type = dshow::CreateMediaType(&built);
  if (*type == nullptr) return E_OUTOFMEMORY;
  FillCapabilities(mode, built.lSampleSize, *reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS*>(caps));
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}
