/*
 * Keeps an object's reference count and answers for its own IUnknown, while GetOwner names the
 * unknown that its interfaces forward to. Construction and destruction also move one module-wide
 * count.
 */
#include "dshow/unknown.h"

#include "win32/com_boundary.h"

namespace dshow {
namespace {
volatile LONG liveObjects = 0;
}

// Without an outer unknown, the owner is this object's own non-delegating slots read as an
// IUnknown, so forwarded calls end here.
CUnknown::CUnknown(const wchar_t* objectName, IUnknown* outer)
    : owner_(outer != nullptr ? outer
                              : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this))),
      objectName_(objectName) {
  InterlockedIncrement(&liveObjects);
}

CUnknown::~CUnknown() { InterlockedDecrement(&liveObjects); }

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** result) try {
  if (result == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    // Hands out the inner unknown, not the owner, so an aggregating outer object can hold and
    // count this object itself.
    return GetInterface(reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)), result);
  }
  *result = nullptr;
  return E_NOINTERFACE;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

ULONG CUnknown::NonDelegatingAddRef() {
  LONG count = InterlockedIncrement(&referenceCount);
  return count > 1 ? count : 1;
}

ULONG CUnknown::NonDelegatingRelease() {
  LONG count = InterlockedDecrement(&referenceCount);
  if (count == 0) {
    // A reference taken and dropped during destruction must not delete twice.
    referenceCount = 1;
    // With the count at 1, such a pair goes to 2 and back to 1, never to 0.
    delete this;
    return 0;
  }
  return count > 1 ? count : 1;
}

HRESULT GetInterface(IUnknown* unknown, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = unknown;
  unknown->AddRef();
  return S_OK;
}

LONG LiveObjectCount() { return liveObjects; }

}  // namespace dshow
