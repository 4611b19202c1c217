/*
 * Stands in for the camera's media source until someone needs it: it collects attributes in a
 * Media Foundation store and builds the source from them on activation. CreateInstance must have
 * made the store before the object is handed out, since every attribute call goes straight to it
 * without a check. ActivateObject keeps the source it made and hands it out again until that
 * source reports its own shutdown. The mutex covers the kept source alone; attribute calls do not
 * take it.
 */
#include "mfsource/source_activate.h"

#include <mfapi.h>
#include <mferror.h>

#include "mfsource/com_boundary.h"
#include "mfsource/media_foundation_api.h"
#include "mfsource/media_source.h"

namespace mfsource {

// The header repeats this value in registry form, so the two change together. Its extern
// declarations also give these constants external linkage, which a namespace-scope const lacks by
// default.
const CLSID CLSID_VCamMediaSource = {0xf4959070, 0xc4ec, 0x4420, {0x83, 0x1e, 0x20, 0x9a, 0x26, 0x7e, 0x13, 0xc7}};
const wchar_t kMediaSourceName[] = L"Quorvia Camera (Media Foundation source)";

SourceActivate::SourceActivate() : dshow::CUnknown(L"Media Foundation camera activation", nullptr) {}

// Reports failure twice, by a null return and through `result`, which may itself be null.
// Aggregation is refused before anything is allocated.
dshow::CUnknown* CALLBACK SourceActivate::CreateInstance(IUnknown* outer, HRESULT* result) {
  HRESULT created = S_OK;
  SourceActivate* object = nullptr;
  if (outer != nullptr) {
    created = CLASS_E_NOAGGREGATION;
  } else {
    created = Guarded([&] {
      // Assigned to the outer variable before the store is made, so that the failure branch below
      // can still find the object and delete it.
      object = new SourceActivate();
      return Mf().CreateAttributes(object->store_.Put(), 4);
    });
    if (FAILED(created)) {
      // Deleted directly, not released: the new object's count is still 0, so there is no
      // reference to give back.
      delete object;
      object = nullptr;
    }
  }
  if (result != nullptr) *result = created;
  return object;
}

HRESULT SourceActivate::NonDelegatingQueryInterface(REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  // IMFActivate derives from IMFAttributes, so one pointer serves both. Other interfaces, IUnknown
  // among them, are left to the base class.
  if (iid == IID_IMFActivate || iid == IID_IMFAttributes) {
    return dshow::GetInterface(static_cast<IMFActivate*>(this), result);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, result);
}

namespace {

// True when the source answers as a live one: a source its user has shut
// down (the Frame Server calls the source's own Shutdown) answers
// MF_E_SHUTDOWN to everything.
bool IsLive(IMFMediaSource* source) {
  DWORD characteristics = 0;
  // Only MF_E_SHUTDOWN counts as dead. Any other failure leaves the source in use, so a passing
  // error does not replace a source that a client still holds.
  return source->GetCharacteristics(&characteristics) != MF_E_SHUTDOWN;
}

}  // namespace

// The lock is held from the check through creation to the final query, so two callers arriving
// together get the same source rather than one each.
HRESULT SourceActivate::ActivateObject(REFIID iid, void** result) {
  return Guarded([&] {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    // The same source while it lives; a new one once it has been shut down.
    if (!source_ || !IsLive(source_.Get())) {
      source_.Reset();
      // The source starts with every attribute set here (the Frame Server's
      // symbolic link and pipeline settings among them).
      HRESULT created = MediaSource::Create(source_, store_.Get());
      // A failed creation is not remembered: the next call tries again from the store as it is
      // then.
      if (FAILED(created)) return created;
    }
    // The caller gets a reference of its own, beside the one kept here. If the source lacks the
    // interface asked for, the call fails but the source stays for the next one.
    return source_->QueryInterface(iid, result);
  });
}

// The Frame Server owns the source's life through the source itself: a
// separate activation object neither shuts its source down nor lets go of it.
HRESULT SourceActivate::ShutdownObject() { return E_NOTIMPL; }

// The kept reference therefore lasts until a later ActivateObject replaces a shut-down source, or
// until this object is destroyed.
HRESULT SourceActivate::DetachObject() { return E_NOTIMPL; }

// IMFAttributes: forwarded to the store.

HRESULT SourceActivate::GetItem(REFGUID key, PROPVARIANT* value) { return store_->GetItem(key, value); }
HRESULT SourceActivate::GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) { return store_->GetItemType(key, type); }
HRESULT SourceActivate::CompareItem(REFGUID key, REFPROPVARIANT value, WINBOOL* result) {
  return store_->CompareItem(key, value, result);
}
// Compares the other set with the store, not with this object; `theirs` may be any implementation
// of the interface.
HRESULT SourceActivate::Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, WINBOOL* result) {
  return store_->Compare(theirs, type, result);
}
HRESULT SourceActivate::GetUINT32(REFGUID key, UINT32* value) { return store_->GetUINT32(key, value); }
HRESULT SourceActivate::GetUINT64(REFGUID key, UINT64* value) { return store_->GetUINT64(key, value); }
HRESULT SourceActivate::GetDouble(REFGUID key, double* value) { return store_->GetDouble(key, value); }
HRESULT SourceActivate::GetGUID(REFGUID key, GUID* value) { return store_->GetGUID(key, value); }
HRESULT SourceActivate::GetStringLength(REFGUID key, UINT32* length) { return store_->GetStringLength(key, length); }
HRESULT SourceActivate::GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) {
  return store_->GetString(key, value, size, length);
}
// The string is allocated for the caller, who frees it with CoTaskMemFree; the same holds for
// GetAllocatedBlob.
HRESULT SourceActivate::GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) {
  return store_->GetAllocatedString(key, value, length);
}
HRESULT SourceActivate::GetBlobSize(REFGUID key, UINT32* size) { return store_->GetBlobSize(key, size); }
HRESULT SourceActivate::GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* written) {
  return store_->GetBlob(key, buffer, size, written);
}
HRESULT SourceActivate::GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) {
  return store_->GetAllocatedBlob(key, buffer, size);
}
HRESULT SourceActivate::GetUnknown(REFGUID key, REFIID iid, LPVOID* result) {
  return store_->GetUnknown(key, iid, result);
}
// This and the other setters change the store alone. A source already made has its own copy, so a
// change reaches only a source created afterwards.
HRESULT SourceActivate::SetItem(REFGUID key, REFPROPVARIANT value) { return store_->SetItem(key, value); }
HRESULT SourceActivate::DeleteItem(REFGUID key) { return store_->DeleteItem(key); }
HRESULT SourceActivate::DeleteAllItems() { return store_->DeleteAllItems(); }
HRESULT SourceActivate::SetUINT32(REFGUID key, UINT32 value) { return store_->SetUINT32(key, value); }
HRESULT SourceActivate::SetUINT64(REFGUID key, UINT64 value) { return store_->SetUINT64(key, value); }
HRESULT SourceActivate::SetDouble(REFGUID key, double value) { return store_->SetDouble(key, value); }
HRESULT SourceActivate::SetGUID(REFGUID key, REFGUID value) { return store_->SetGUID(key, value); }
HRESULT SourceActivate::SetString(REFGUID key, LPCWSTR value) { return store_->SetString(key, value); }
HRESULT SourceActivate::SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) {
  return store_->SetBlob(key, buffer, size);
}
HRESULT SourceActivate::SetUnknown(REFGUID key, IUnknown* value) { return store_->SetUnknown(key, value); }
// Locks the attributes against other threads, not the kept source, and each call needs its
// UnlockStore.
HRESULT SourceActivate::LockStore() { return store_->LockStore(); }
HRESULT SourceActivate::UnlockStore() { return store_->UnlockStore(); }
HRESULT SourceActivate::GetCount(UINT32* count) { return store_->GetCount(count); }
// An index means something only while the set of items is unchanged; a caller walking the items
// holds LockStore from GetCount to the last index.
HRESULT SourceActivate::GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) {
  return store_->GetItemByIndex(index, key, value);
}
HRESULT SourceActivate::CopyAllItems(IMFAttributes* destination) { return store_->CopyAllItems(destination); }

}  // namespace mfsource
