// The pin half of the layer: IPin and IQualityControl, connection and media
// type agreement. A pin has no life of its own: its references count on the
// filter that owns it.
//
// Threads: client threads call everything; connection and disconnection
// hold the filter's state lock.
#pragma once

#include <strmif.h>
#include <vfwmsgs.h>

#include <string>

#include "dshow/com_ptr.h"
#include "dshow/critical_section.h"
#include "dshow/media_type.h"
#include "dshow/unknown.h"

namespace dshow {

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
           const wchar_t* pinName, PIN_DIRECTION direction);
  ~CBasePin() override;

  DSHOW_DELEGATING_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** result) override;
  // Both go to the filter: any pin reference keeps the whole filter alive.
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // What the subclass decides.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const CMediaType* type);
  virtual HRESULT GetMediaType(int position, CMediaType* type);
  virtual LONG GetMediaTypeVersion() { return 0; }
  virtual HRESULT CheckConnect(IPin* peer);
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
  // State changes of the filter, under its state lock.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

  bool IsConnected() const { return static_cast<bool>(connected); }
  IPin* GetConnected() const { return connected.Get(); }

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** result) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // IQualityControl
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

 protected:
  CBaseFilter* const filter;  // uncounted: the filter owns the pin
  CCritSec* const lock;
  CMediaType mt;              // the current media type, guarded by mediaTypeLock
  // Held only to copy, compare or replace `mt`, so a replacement on one
  // thread never frees the block another is reading. Never held while
  // taking `lock`.
  CCritSec mediaTypeLock;
  ComPtr<IPin> connected;

 private:
  HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* partialType);
  HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partialType, IEnumMediaTypes* types);
  HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);

  const std::wstring name_;
  const PIN_DIRECTION direction_;
};

}  // namespace dshow
