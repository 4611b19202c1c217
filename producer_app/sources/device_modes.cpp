/*
 * Reads which video modes a DirectShow device offers. ListDeviceModes finds the device by name,
 * binds its filter, takes the first output pin and passes it to ReadDeviceModes, which walks the
 * pin's capabilities and keeps those whose format block and subtype can be read. The smaller
 * functions translate parts of a media type and also serve to describe a live connection.
 */
#include "producer_app/sources/device_modes.h"

#include <dvdmedia.h>
#include <uuids.h>

#include <algorithm>
#include <cmath>

#include "producer_app/sources/source_lists.h"
#include "devices/video_devices.h"

namespace producer_app {
namespace {

struct SubtypeName {
  const GUID* subtype;
  const wchar_t* name;
};
const SubtypeName kSubtypeNames[] = {
    {&MEDIASUBTYPE_YUY2, L"YUY2"}, {&MEDIASUBTYPE_UYVY, L"UYVY"},   {&MEDIASUBTYPE_NV12, L"NV12"},
    {&MEDIASUBTYPE_IYUV, L"IYUV"}, {&MEDIASUBTYPE_RGB24, L"RGB24"}, {&MEDIASUBTYPE_RGB32, L"RGB32"},
    {&MEDIASUBTYPE_MJPG, L"MJPG"},
};

// False drops the capability from the list: no readable header, an empty picture, a subtype
// outside the table, or a side above 16384. A negative height only marks top-down rows, so the
// mode carries its absolute value.
bool ReadModeOf(const AM_MEDIA_TYPE& type, SourceMode& mode) {
  const BITMAPINFOHEADER* bitmap = nullptr;
  REFERENCE_TIME interval = 0;
  if (!ReadVideoInfo(type, bitmap, interval) || bitmap->biWidth <= 0 || bitmap->biHeight == 0) return false;
  mode.format = FormatNameOfSubtype(type.subtype);
  if (mode.format.empty()) return false;
  mode.width = bitmap->biWidth;
  mode.height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
  mode.fps = RateOfInterval(interval);
  return mode.width <= 16384 && mode.height <= 16384;
}

}  // namespace

// On success `bitmap` points into the type's own format block, so it must not be used after that
// type is freed. The size check comes before the cast, as a short block would be read past its
// end.
bool ReadVideoInfo(const AM_MEDIA_TYPE& type, const BITMAPINFOHEADER*& bitmap, REFERENCE_TIME& interval) {
  if (type.pbFormat == nullptr) return false;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    bitmap = &info->bmiHeader;
    interval = info->AvgTimePerFrame;
    return true;
  }
  if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    bitmap = &info->bmiHeader;
    interval = info->AvgTimePerFrame;
    return true;
  }
  return false;
}

// A second has 10,000,000 units, so 1e9 over the interval is the rate in hundredths: 333667 gives
// 2997 after rounding, hence 29.97.
double RateOfInterval(REFERENCE_TIME interval) {
  // To a hundredth: 333333 is 30 a second, as the device means it.
  return interval > 0 ? std::round(1e9 / double(interval)) / 100.0 : 0;
}

std::wstring FormatNameOfSubtype(const GUID& subtype) {
  for (const SubtypeName& entry : kSubtypeNames) {
    if (*entry.subtype == subtype) return entry.name;
  }
  return L"";
}

dshow::ComPtr<IPin> FindFirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  dshow::ComPtr<IEnumPins> pins;
  if (filter == nullptr || FAILED(filter->EnumPins(pins.Put()))) return {};
  for (;;) {
    dshow::ComPtr<IPin> pin;
    if (pins->Next(1, pin.Put(), nullptr) != S_OK) return {};
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin;
  }
}

// A pin that is null or has no stream configuration gives an empty list, so callers may pass on
// what FindFirstPin returned unchecked.
std::vector<DeviceModeType> ReadDeviceModes(IPin* capturePin) {
  std::vector<DeviceModeType> modes;
  dshow::ComPtr<IAMStreamConfig> config;
  if (capturePin == nullptr ||
      FAILED(capturePin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()))) {
    return modes;
  }
  int count = 0, capsSize = 0;
  // GetStreamCaps writes a block of capsSize bytes into `caps`, so a size other than the struct's
  // own is refused.
  if (FAILED(config->GetNumberOfCapabilities(&count, &capsSize)) || count <= 0 || count > 4096 ||
      capsSize != sizeof(VIDEO_STREAM_CONFIG_CAPS)) {
    return modes;
  }
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    if (FAILED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps))) || type == nullptr) continue;
    DeviceModeType entry;
    if (ReadModeOf(*type, entry.mode) && entry.type.Set(*type) == S_OK) {
      const bool seen = std::any_of(modes.begin(), modes.end(),
                                    [&](const DeviceModeType& other) { return other.mode == entry.mode; });
      if (!seen) modes.push_back(std::move(entry));
    }
    // The caller owns the type GetStreamCaps allocates; it is freed here whether or not the mode
    // was kept.
    dshow::DeleteMediaType(type);
  }
  return modes;
}

// Of several devices with the same name, the first is read. One that is absent or cannot be bound
// gives an empty list.
std::vector<SourceMode> ListDeviceModes(const std::wstring& deviceName) {
  std::vector<SourceMode> modes;
  for (VideoDevice& device : ListVideoDevices()) {
    if (device.friendlyName != deviceName) continue;
    dshow::ComPtr<IBaseFilter> filter;
    if (FAILED(device.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid()))) break;
    dshow::ComPtr<IPin> pin = FindFirstPin(filter.Get(), PINDIR_OUTPUT);
    for (const DeviceModeType& entry : ReadDeviceModes(pin.Get())) modes.push_back(entry.mode);
    break;
  }
  return modes;
}

}  // namespace producer_app
