// IKsPropertySet of the camera's pin: it tells capture applications that
// this is the pin to capture from, and supports nothing else.
#include <cstring>

#include "filter/vcam_stream.h"

#include "win32/com_boundary.h"

namespace {

// The set is judged before the id, so a foreign set gets E_PROP_SET_UNSUPPORTED whatever its id.
HRESULT CheckPinCategoryProperty(REFGUID set, DWORD id) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  return S_OK;
}

}  // namespace

HRESULT CVCamStream::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) { return E_NOTIMPL; }

HRESULT CVCamStream::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD dataSize, DWORD* returned) try {
  HRESULT supported = CheckPinCategoryProperty(set, id);
  if (FAILED(supported)) return supported;
  if (data == nullptr && returned == nullptr) return E_POINTER;
  // Filled in before the buffer is looked at: a caller may pass a null buffer just to learn the
  // size, 16 bytes, and one whose buffer is too small learns it along with the failure.
  if (returned != nullptr) *returned = sizeof(GUID);
  if (data == nullptr) return S_OK;
  if (dataSize < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CVCamStream::QuerySupported(REFGUID set, DWORD id, DWORD* support) try {
  HRESULT supported = CheckPinCategoryProperty(set, id);
  if (FAILED(supported)) return supported;
  // Get alone is reported, in step with Set, which refuses every call. A null `support` still gets
  // the answer through the result code.
  if (support != nullptr) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}
