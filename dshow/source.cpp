/*
 * Keeps a source filter's pins in an array and takes the state lock for each access outside the
 * destructor.
 */
#include "dshow/source.h"

#include <algorithm>

#include "dshow/source_stream.h"

namespace dshow {

CSource::CSource(const wchar_t* objectName, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(objectName, outer, &stateLockObject, clsid) {}

CSource::~CSource() {
  // Each pin's destructor takes itself out of the array.
  while (!pins_.empty()) delete pins_.back();
}

int CSource::GetPinCount() {
  CAutoLock lock(stateLock);
  return static_cast<int>(pins_.size());
}

CBasePin* CSource::GetPin(int index) {
  CAutoLock lock(stateLock);
  // The null past the end is what stops CEnumPins::Next.
  if (index < 0 || index >= static_cast<int>(pins_.size())) return nullptr;
  return pins_[index];
}

HRESULT CSource::AddPin(CSourceStream* pin) {
  CAutoLock lock(stateLock);
  try {
    pins_.push_back(pin);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CSource::RemovePin(CSourceStream* pin) {
  CAutoLock lock(stateLock);
  pins_.erase(std::remove(pins_.begin(), pins_.end(), pin), pins_.end());
}

}  // namespace dshow
