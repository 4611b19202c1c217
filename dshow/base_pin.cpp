/*
 * Implements pin connection: choosing a media type with the peer, installing it and undoing
 * everything if a step fails. Connect takes the filter's lock and calls AgreeMediaType, which
 * tries a complete type directly or feeds candidates from both pins' lists through TryMediaTypes;
 * each attempt ends in AttemptConnection. Subclasses steer this through CheckMediaType,
 * SetMediaType, CheckConnect, CompleteConnect and BreakConnect. The current type has its own lock,
 * held only briefly inside the filter's lock.
 */
#include "dshow/base_pin.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "dshow/base_filter.h"
#include "dshow/enum_media_types.h"
#include "win32/com_boundary.h"

namespace dshow {
namespace {

// One GUID_NULL among the three is enough to make a type partial, which sends it through the
// candidate lists instead of straight to the peer.
bool IsPartial(const CMediaType& type) {
  return type.majortype == GUID_NULL || type.subtype == GUID_NULL || type.formattype == GUID_NULL;
}

// A partial type matches every type that agrees on the GUIDs it names.
bool MatchesPartial(const AM_MEDIA_TYPE& candidate, const CMediaType* partial) {
  if (partial == nullptr) return true;
  return (partial->majortype == GUID_NULL || partial->majortype == candidate.majortype) &&
         (partial->subtype == GUID_NULL || partial->subtype == candidate.subtype) &&
         (partial->formattype == GUID_NULL || partial->formattype == candidate.formattype);
}

}  // namespace

CBasePin::CBasePin(const wchar_t* objectName, CBaseFilter* owner, CCritSec* objectLock, HRESULT*,
                   const wchar_t* pinName, PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr),
      filter(owner),
      lock(objectLock),
      name_(pinName != nullptr ? pinName : L""),
      direction_(direction) {}

CBasePin::~CBasePin() = default;

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** result) try {
  if (result == nullptr) return E_POINTER;
  if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), result);
  if (iid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), result);
  return CUnknown::NonDelegatingQueryInterface(iid, result);
} catch (...) {
  return win32::CurrentExceptionHresult();
}

// Sharing the filter's count means that releasing a pin can destroy the filter, and the pin with
// it.
ULONG CBasePin::NonDelegatingAddRef() { return static_cast<IBaseFilter*>(filter)->AddRef(); }

ULONG CBasePin::NonDelegatingRelease() { return static_cast<IBaseFilter*>(filter)->Release(); }

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
  CAutoLock guard(&mediaTypeLock);
  return mt.Set(*type);
}

// The default offers no types of its own; a subclass that wants its list enumerated overrides
// this.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

HRESULT CBasePin::CheckConnect(IPin* peer) {
  PIN_DIRECTION peerDirection;
  HRESULT result = peer->QueryDirection(&peerDirection);
  if (FAILED(result)) return result;
  // Two pins of the same direction cannot be joined, so an output needs an input as its peer.
  return peerDirection == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) try {
  if (receivePin == nullptr) return E_POINTER;
  CAutoLock autoLock(lock);
  if (connected) return VFW_E_ALREADY_CONNECTED;
  // Connections change only while the filter is stopped. The state cannot move during the attempt,
  // because the lock held here is the one state changes take.
  if (!filter->IsStopped()) return VFW_E_NOT_STOPPED;
  if (type == nullptr) return AgreeMediaType(receivePin, nullptr);
  CMediaType partial;
  HRESULT result = partial.Set(*type);
  if (FAILED(result)) return result;
  return AgreeMediaType(receivePin, &partial);
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* partialType) {
  // A complete type leaves nothing to negotiate: it gets a single attempt and neither list is
  // consulted.
  if (partialType != nullptr && !IsPartial(*partialType)) {
    return AttemptConnection(receivePin, partialType);
  }
  // The peer's preferences first, then ours.
  HRESULT lastResult = VFW_E_NO_ACCEPTABLE_TYPES;
  ComPtr<IEnumMediaTypes> peerTypes;
  // Failing to get the peer's list is not fatal; the pin's own types are still tried.
  if (SUCCEEDED(receivePin->EnumMediaTypes(peerTypes.Put())) && peerTypes) {
    HRESULT result = TryMediaTypes(receivePin, partialType, peerTypes.Get());
    if (SUCCEEDED(result)) return result;
    lastResult = result;
  }
  ComPtr<IEnumMediaTypes> ownTypes;
  if (SUCCEEDED(EnumMediaTypes(ownTypes.Put()))) {
    HRESULT result = TryMediaTypes(receivePin, partialType, ownTypes.Get());
    if (SUCCEEDED(result)) return result;
    // When both lists fail, the result from this pin's own list is the one returned.
    lastResult = result;
  }
  return lastResult;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partialType, IEnumMediaTypes* types) {
  HRESULT lastResult = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* candidate = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &candidate, &fetched) != S_OK || fetched != 1) return lastResult;
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    if (MatchesPartial(*candidate, partialType)) {
      CMediaType type;
      // The attempt works on a copy, so the candidate can be freed below whatever the outcome.
      result = type.Set(*candidate);
      if (SUCCEEDED(result)) result = AttemptConnection(receivePin, &type);
    }
    DeleteMediaType(candidate);
    if (SUCCEEDED(result)) return result;
    // Keeps the last specific failure. If one candidate ends in VFW_E_TYPE_NOT_ACCEPTED and the
    // next does not match the partial type, the caller still sees VFW_E_TYPE_NOT_ACCEPTED.
    if (result != VFW_E_NO_ACCEPTABLE_TYPES) lastResult = result;
  }
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type) {
  HRESULT result = CheckConnect(receivePin);
  // Only S_OK counts as acceptance. S_FALSE passes SUCCEEDED, so it is turned into a real error
  // here.
  if (SUCCEEDED(result)) result = CheckMediaType(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  if (FAILED(result)) {
    // BreakConnect also runs for attempts that failed before anything was connected, so an
    // override must cope with being called without a CompleteConnect before it.
    BreakConnect();
    return result;
  }
  // A refused attempt leaves the pin's type as it was, not as the last
  // candidate tried: an unconnected pin's type is what it reports.
  CMediaType previous;
  {
    CAutoLock guard(&mediaTypeLock);
    result = previous.Set(mt);
  }
  if (FAILED(result)) {
    BreakConnect();
    return result;
  }
  // Set before SetMediaType and CompleteConnect, so overrides of those can already reach the peer
  // through GetConnected.
  connected = ComPtr<IPin>(receivePin);
  result = SetMediaType(type);
  // The peer gets the type exactly as this pin installed it (which may
  // state what the candidate left out), so both ends report the same one.
  CMediaType installed;
  if (SUCCEEDED(result)) {
    // Copied out so that mediaTypeLock is free again before the call into the peer, which may ask
    // this pin for its type.
    CAutoLock guard(&mediaTypeLock);
    result = installed.Set(mt);
  }
  if (SUCCEEDED(result)) result = receivePin->ReceiveConnection(static_cast<IPin*>(this), &installed);
  if (SUCCEEDED(result)) {
    result = CompleteConnect(receivePin);
    if (SUCCEEDED(result)) return S_OK;
    // The peer has already accepted, so it must be told to let go; when ReceiveConnection itself
    // fails there is nothing to undo on its side.
    receivePin->Disconnect();
  }
  BreakConnect();
  connected.Reset();
  {
    CAutoLock guard(&mediaTypeLock);
    // Swapping the plain structures exchanges ownership of their blocks without allocating, so the
    // restore cannot fail. The refused type leaves with the local variable.
    std::swap(static_cast<AM_MEDIA_TYPE&>(mt), static_cast<AM_MEDIA_TYPE&>(previous));
  }
  return result;
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) try {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  // An output pin makes its connections; it never receives one.
  return direction_ == PINDIR_OUTPUT ? VFW_E_INVALID_DIRECTION : E_NOTIMPL;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBasePin::Disconnect() try {
  CAutoLock autoLock(lock);
  if (!filter->IsStopped()) return VFW_E_NOT_STOPPED;
  if (!connected) return S_FALSE;
  // If BreakConnect refuses, the peer reference stays and the pin still counts as connected.
  HRESULT result = BreakConnect();
  if (FAILED(result)) return result;
  connected.Reset();
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBasePin::ConnectedTo(IPin** pin) try {
  if (pin == nullptr) return E_POINTER;
  // The caller receives its own reference to the peer, or null with VFW_E_NOT_CONNECTED.
  CAutoLock autoLock(lock);
  *pin = ComPtr<IPin>(connected).Detach();
  return *pin != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) try {
  if (type == nullptr) return E_POINTER;
  CAutoLock autoLock(lock);
  if (!connected) {
    // Clearing the structure leaves no stray pointers in it, so a caller that frees it after the
    // failure does no harm.
    std::memset(type, 0, sizeof(*type));
    return VFW_E_NOT_CONNECTED;
  }
  CAutoLock guard(&mediaTypeLock);
  return CopyMediaType(type, &mt);
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) try {
  if (info == nullptr) return E_POINTER;
  info->pFilter = static_cast<IBaseFilter*>(filter);
  // The caller owns this reference and must release pFilter.
  info->pFilter->AddRef();
  wcsncpy(info->achName, name_.c_str(), MAX_PIN_NAME - 1);
  info->achName[MAX_PIN_NAME - 1] = L'\0';
  info->dir = direction_;
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) try {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBasePin::QueryId(LPWSTR* id) try {
  if (id == nullptr) return E_POINTER;
  wchar_t text[16];
  // The id is the pin's one-based position, which FindPin looks up again. Any int fits in 16
  // characters, and the first pin yields "1", taking 4 bytes with its terminator.
  swprintf(text, 16, L"%d", filter->PinNumber(this));
  const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*id == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*id, text, bytes);
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) try {
  if (type == nullptr) return E_POINTER;
  CMediaType proposed;
  if (FAILED(proposed.Set(*type))) return E_OUTOFMEMORY;
  // A refusal is S_FALSE, not an error code, so callers must compare with S_OK instead of using
  // SUCCEEDED.
  return CheckMediaType(&proposed) == S_OK ? S_OK : S_FALSE;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** result) try {
  if (result == nullptr) return E_POINTER;
  *result = CEnumMediaTypes::Create(this, 0);
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

// A source pin starts every segment itself; nothing downstream tells it one.
HRESULT CBasePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

// Quality messages are not acted on (Notify), so the sink is not kept.
HRESULT CBasePin::SetSink(IQualityControl*) { return S_OK; }

}  // namespace dshow
