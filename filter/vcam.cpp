#include "filter/vcam.h"

#include <new>

#include "filter/vcam_stream.h"
#include "stream/placeholder_frame.h"

const CLSID CLSID_VCam = {0x8E14549A, 0xDB61, 0x4309, {0xAA, 0xA1, 0x35, 0x78, 0xE9, 0x27, 0xE9, 0x33}};
const wchar_t kCameraName[] = L"Quorvia Camera";

dshow::CUnknown* CVCam::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CVCam(outer, result);
  if (filter == nullptr) return nullptr;
  if (filter->GetPinCount() == 0) {  // the pin could not be allocated
    delete filter;
    return nullptr;
  }
  LoadPlaceholderFrame();
  return filter;
}

CVCam::CVCam(IUnknown* outer, HRESULT* result) : CSource(kCameraName, outer, CLSID_VCam) {
  dshow::CAutoLock guard(&stateLockObject);
  // Owned through the pin array, which it joins as it is built.
  new (std::nothrow) CVCamStream(result, this);
}

CVCam::~CVCam() = default;

HRESULT CVCam::QueryInterface(REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  if (iid == IID_IAMStreamConfig || iid == IID_IKsPropertySet) {
    dshow::CBasePin* pin = GetPin(0);
    if (pin == nullptr) {
      *result = nullptr;
      return E_NOINTERFACE;
    }
    return static_cast<IPin*>(pin)->QueryInterface(iid, result);
  }
  return GetOwner()->QueryInterface(iid, result);
}
