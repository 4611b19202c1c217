/*
 * Walks a pin's media types by asking GetMediaType for one position after another until it returns
 * something other than S_OK. Next hands out task-allocated copies, Skip only probes that the types
 * exist, and Clone starts a second enumerator at the current position.
 */
#include "dshow/enum_media_types.h"

#include <new>

#include "dshow/base_pin.h"
#include "win32/com_boundary.h"

namespace dshow {

CEnumMediaTypes* CEnumMediaTypes::Create(CBasePin* pin, int position) {
  return new (std::nothrow) CEnumMediaTypes(pin, position);
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, int position)
    : pin_(pin), pinReference_(static_cast<IPin*>(pin)), position_(position) {}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) try {
  if (types == nullptr) return E_POINTER;
  // Without fetched the caller could not tell how many entries of a longer array were filled.
  if (fetched == nullptr && count != 1) return E_POINTER;
  ULONG taken = 0;
  while (taken < count) {
    CMediaType type;
    if (pin_->GetMediaType(position_, &type) != S_OK) break;
    AM_MEDIA_TYPE* copy = CreateMediaType(&type);
    if (copy == nullptr) break;
    types[taken++] = copy;
    // Moves on only once the copy is stored, so a type whose copy failed is offered again by the
    // next call.
    InterlockedIncrement(&position_);
  }
  if (fetched != nullptr) *fetched = taken;
  // With one type and a count of 3 from position 0, one copy is stored, fetched is 1 and the
  // result is S_FALSE.
  return taken == count ? S_OK : S_FALSE;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CEnumMediaTypes::Skip(ULONG count) try {
  for (ULONG i = 0; i < count; ++i) {
    CMediaType type;
    if (pin_->GetMediaType(position_, &type) != S_OK) return S_FALSE;
    InterlockedIncrement(&position_);
  }
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CEnumMediaTypes::Reset() try {
  position_ = 0;
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** result) try {
  if (result == nullptr) return E_POINTER;
  *result = Create(pin_, position_);
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

}  // namespace dshow
