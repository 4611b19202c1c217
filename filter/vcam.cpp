#include "filter/vcam.h"

#include <new>

#include "filter/vcam_stream.h"
#include "win32/com_boundary.h"

const CLSID CLSID_VCam = {0x8E14549A, 0xDB61, 0x4309, {0xAA, 0xA1, 0x35, 0x78, 0xE9, 0x27, 0xE9, 0x33}};
const wchar_t kCameraName[] = L"Quorvia Camera";

dshow::CUnknown* CVCam::CreateInstance(IUnknown* outer, HRESULT* result) { return CreateCamera(1, outer, result); }

dshow::CUnknown* CVCam::CreateCamera(int number, IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CVCam(CameraIdentityOf(number), outer, result);
  if (filter == nullptr) return nullptr;
  if (filter->GetPinCount() == 0) {  // the pin could not be allocated
    delete filter;
    return nullptr;
  }
  return filter;
}

CVCam::CVCam(const CameraIdentity& camera, IUnknown* outer, HRESULT* result)
    : CSource(camera.defaultName, outer, camera.clsid), camera_(camera) {
  dshow::CAutoLock guard(&stateLockObject);
  // Owned through the pin array, which it joins as it is built.
  new (std::nothrow) CVCamStream(result, this);
}

CVCam::~CVCam() = default;

HRESULT CVCam::QueryInterface(REFIID iid, void** result) try {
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
} catch (...) {
  return win32::CurrentExceptionHresult();
}

// VFW_S_CANT_CUE while paused tells the graph not to wait for the renderer's
// first sample: with S_OK, Wine's graph finishes every Run on a thread-pool
// worker that blocks until that sample comes, and a client that stops at
// once on a busy machine leaves a pile of such workers (each with its stack).
HRESULT CVCam::GetState(DWORD timeoutMs, FILTER_STATE* result) try {
  const HRESULT hr = CSource::GetState(timeoutMs, result);
  return hr == S_OK && *result == State_Paused ? VFW_S_CANT_CUE : hr;
} catch (...) {
  return win32::CurrentExceptionHresult();
}
