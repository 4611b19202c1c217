/*
 * Walks a filter's pins by index. Next asks GetPin for one index after another until it gets null,
 * Skip compares against GetPinCount without fetching pins, and Clone starts a second enumerator at
 * the current index.
 */
#include "dshow/enum_pins.h"

#include <new>

#include "dshow/base_filter.h"
#include "dshow/base_pin.h"
#include "win32/com_boundary.h"

namespace dshow {

CEnumPins* CEnumPins::Create(CBaseFilter* filter, int position) {
  return new (std::nothrow) CEnumPins(filter, position);
}

CEnumPins::CEnumPins(CBaseFilter* filter, int position)
    : filter_(filter), filterReference_(static_cast<IBaseFilter*>(filter)), position_(position) {}

HRESULT CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) try {
  if (pins == nullptr) return E_POINTER;
  if (fetched == nullptr && count != 1) return E_POINTER;
  ULONG taken = 0;
  while (taken < count) {
    CBasePin* pin = filter_->GetPin(position_);
    if (pin == nullptr) break;
    pins[taken] = static_cast<IPin*>(pin);
    // The caller owns this reference and releases it.
    pins[taken]->AddRef();
    ++taken;
    InterlockedIncrement(&position_);
  }
  if (fetched != nullptr) *fetched = taken;
  return taken == count ? S_OK : S_FALSE;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CEnumPins::Skip(ULONG count) try {
  const LONG remaining = filter_->GetPinCount() - position_;
  // A position past the end counts as nothing remaining; unclamped, the negative difference would
  // become a huge unsigned number. With 2 pins at position 1, Skip(3) finds 1 remaining, moves to
  // 2 and returns S_FALSE.
  if (static_cast<ULONG>(remaining < 0 ? 0 : remaining) < count) {
    position_ = filter_->GetPinCount();
    return S_FALSE;
  }
  // The count is at most the remaining pins here, so it fits a LONG.
  InterlockedExchangeAdd(&position_, static_cast<LONG>(count));
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CEnumPins::Reset() try {
  position_ = 0;
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CEnumPins::Clone(IEnumPins** result) try {
  if (result == nullptr) return E_POINTER;
  *result = Create(filter_, position_);
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

}  // namespace dshow
