// What the module's class factory hands out for the Media Foundation
// camera: an activation object, the way the Frame Server creates a custom
// source (CoCreateInstance, IMFActivate, ActivateObject). Creating it costs
// an attribute store; the source is made on the first ActivateObject, with
// a copy of the store, and handed out again until its own Shutdown, after
// which the next ActivateObject makes a new one. As the Frame Server's
// contract asks of a separate activation object, ShutdownObject and
// DetachObject answer E_NOTIMPL: whoever uses the source shuts it down.
//
// Threads: any; `lock_` guards the kept source, and the attribute store is
// thread-safe itself.
#pragma once

#include <mfidl.h>

#include <mutex>

#include "dshow/com_ptr.h"
#include "dshow/unknown.h"

namespace mfsource {

// {F4959070-C4EC-4420-831E-209A267E13C7}
extern const CLSID CLSID_VCamMediaSource;
extern const wchar_t kMediaSourceName[];

class SourceActivate final : public dshow::CUnknown, public IMFActivate {
 public:
  // For the factory template: the new object with a count of 0, or null.
  static dshow::CUnknown* CALLBACK CreateInstance(IUnknown* outer, HRESULT* result);

  DSHOW_DELEGATING_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** result) override;

  // IMFActivate
  HRESULT STDMETHODCALLTYPE ActivateObject(REFIID iid, void** result) override;
  HRESULT STDMETHODCALLTYPE ShutdownObject() override;
  HRESULT STDMETHODCALLTYPE DetachObject() override;

  // IMFAttributes, kept in Media Foundation's own store.
  HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override;
  HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, WINBOOL* result) override;
  HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, WINBOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override;
  HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override;
  HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override;
  HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override;
  HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override;
  HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) override;
  HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override;
  HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override;
  HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* written) override;
  HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override;
  HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID iid, LPVOID* result) override;
  HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override;
  HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override;
  HRESULT STDMETHODCALLTYPE DeleteAllItems() override;
  HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override;
  HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override;
  HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override;
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override;
  HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override;
  HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* value) override;
  HRESULT STDMETHODCALLTYPE LockStore() override;
  HRESULT STDMETHODCALLTYPE UnlockStore() override;
  HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override;
  HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override;
  HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override;

 private:
  SourceActivate();
  ~SourceActivate() override = default;

  dshow::ComPtr<IMFAttributes> store_;
  std::mutex lock_;
  dshow::ComPtr<IMFMediaSource> source_;
};

}  // namespace mfsource
