/*
 * Enumerates the video input category of the system device enumerator and opens a device by its
 * friendly name. ListVideoDevices reads two properties per moniker and keeps the moniker, and
 * OpenVideoDevice searches a fresh list and binds the match to a filter. COM must already be
 * initialised on the calling thread.
 */
#include "devices/video_devices.h"

#include <cstdio>

namespace {

std::wstring ReadProperty(IPropertyBag* bag, const wchar_t* name) {
  VARIANT value;
  VariantInit(&value);
  std::wstring text;
  // A property that is missing or not a string yields empty text, so the device is still listed.
  if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR) text = value.bstrVal;
  VariantClear(&value);
  return text;
}

}  // namespace

std::vector<VideoDevice> ListVideoDevices() {
  std::vector<VideoDevice> devices;
  dshow::ComPtr<ICreateDevEnum> enumerator;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              enumerator.PutVoid()))) {
    return devices;
  }
  dshow::ComPtr<IEnumMoniker> monikers;
  // An empty category returns S_FALSE, a success code, and no enumerator, so only S_OK may go on
  // to the loop.
  if (enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) != S_OK) return devices;
  for (;;) {
    dshow::ComPtr<IMoniker> moniker;
    if (monikers->Next(1, moniker.Put(), nullptr) != S_OK) break;
    dshow::ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) continue;
    devices.push_back({ReadProperty(bag.Get(), L"FriendlyName"), ReadProperty(bag.Get(), L"CLSID"), moniker});
  }
  return devices;
}

dshow::ComPtr<IBaseFilter> OpenVideoDevice(const std::wstring& name) {
  std::vector<VideoDevice> devices = ListVideoDevices();
  for (VideoDevice& device : devices) {
    // Names need not be unique: the first match decides, even when it cannot be created.
    if (device.friendlyName != name) continue;
    dshow::ComPtr<IBaseFilter> filter;
    HRESULT result = device.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
    if (FAILED(result)) {
      std::fprintf(stderr, "probe: \"%ls\" is registered but cannot be created (0x%08lx)\n", name.c_str(),
                   static_cast<unsigned long>(result));
    }
    return filter;
  }
  std::fprintf(stderr, "probe: no video input device \"%ls\" is registered", name.c_str());
  if (devices.empty()) std::fprintf(stderr, " (there are none; register the camera with regsvr32)");
  std::fputc('\n', stderr);
  return {};
}
