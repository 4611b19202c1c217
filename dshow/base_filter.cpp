#include "dshow/base_filter.h"

#include <evcode.h>

#include <cwchar>

#include "dshow/base_pin.h"
#include "dshow/enum_pins.h"

namespace dshow {

CBaseFilter::CBaseFilter(const wchar_t* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(objectName, outer), stateLock(lock), clsid_(clsid) {}

CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist) {
    return GetInterface(static_cast<IBaseFilter*>(this), result);
  }
  if (iid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), result);
  return CUnknown::NonDelegatingQueryInterface(iid, result);
}

int CBaseFilter::PinNumber(const CBasePin* pin) {
  CAutoLock lock(stateLock);
  for (int i = 0; i < GetPinCount(); ++i) {
    if (GetPin(i) == pin) return i + 1;
  }
  return 0;
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& time) {
  if (!clock_) return VFW_E_NO_CLOCK;
  HRESULT result = clock_->GetTime(&time);
  if (SUCCEEDED(result)) time -= startTime;
  return result;
}

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = eventSink_;
  if (sink == nullptr) return E_NOTIMPL;
  if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  CAutoLock lock(stateLock);
  HRESULT result = S_OK;
  if (state != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      HRESULT pinResult = GetPin(i)->Inactive();
      if (FAILED(pinResult) && SUCCEEDED(result)) result = pinResult;
    }
  }
  state = State_Stopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock lock(stateLock);
  if (state == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      HRESULT result = GetPin(i)->Active();
      if (FAILED(result)) return result;
    }
  }
  state = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(stateLock);
  startTime = start;
  if (state == State_Stopped) {
    HRESULT result = Pause();
    if (FAILED(result)) return result;
  }
  if (state != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      HRESULT result = GetPin(i)->Run(start);
      if (FAILED(result)) return result;
    }
  }
  state = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* result) {
  if (result == nullptr) return E_POINTER;
  *result = state;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(stateLock);
  clock_ = ComPtr<IReferenceClock>(clock);
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  CAutoLock lock(stateLock);
  *clock = ComPtr<IReferenceClock>(clock_).Detach();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** result) {
  if (result == nullptr) return E_POINTER;
  *result = CEnumPins::Create(this, 0);
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** result) {
  if (id == nullptr || result == nullptr) return E_POINTER;
  *result = nullptr;
  CAutoLock lock(stateLock);
  for (int i = 0; i < GetPinCount(); ++i) {
    if (std::wcscmp(id, std::to_wstring(i + 1).c_str()) == 0) {
      return GetInterface(static_cast<IPin*>(GetPin(i)), reinterpret_cast<void**>(result));
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  CAutoLock lock(stateLock);
  wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
  info->achName[MAX_FILTER_NAME - 1] = L'\0';
  info->pGraph = graph;
  if (graph != nullptr) graph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR name) {
  CAutoLock lock(stateLock);
  graph = newGraph;
  eventSink_ = nullptr;
  if (newGraph != nullptr) {
    // The sink lives as long as the graph, which outlives its filters.
    ComPtr<IMediaEventSink> sink;
    if (SUCCEEDED(newGraph->QueryInterface(IID_IMediaEventSink, sink.PutVoid()))) {
      eventSink_ = sink.Get();
    }
  }
  try {
    name_ = name != nullptr ? name : L"";
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::Register() { return GetSetupData() == nullptr ? S_FALSE : E_NOTIMPL; }

HRESULT CBaseFilter::Unregister() { return GetSetupData() == nullptr ? S_FALSE : E_NOTIMPL; }

}  // namespace dshow
