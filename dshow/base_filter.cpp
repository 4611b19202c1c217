/*
 * Implements the state machine, clock, pin lookup and graph membership of a filter whose pins come
 * from a subclass through GetPinCount and GetPin. Stop, Pause and Run hold the state lock while
 * they pass the change to each pin, then record the new state. The clock, start time and running
 * flag sit under a second, inner lock, so stream time can be read while a state change is in
 * progress. Where both locks are needed, the state lock is taken first.
 */
#include "dshow/base_filter.h"

#include <evcode.h>

#include <cwchar>
#include <utility>

#include "dshow/base_pin.h"
#include "dshow/enum_pins.h"
#include "win32/com_boundary.h"

namespace dshow {

CBaseFilter::CBaseFilter(const wchar_t* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(objectName, outer), stateLock(lock), clsid_(clsid) {}

CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** result) try {
  if (result == nullptr) return E_POINTER;
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist) {
    return GetInterface(static_cast<IBaseFilter*>(this), result);
  }
  if (iid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), result);
  return CUnknown::NonDelegatingQueryInterface(iid, result);
} catch (...) {
  return win32::CurrentExceptionHresult();
}

int CBaseFilter::PinNumber(const CBasePin* pin) {
  CAutoLock lock(stateLock);
  for (int i = 0; i < GetPinCount(); ++i) {
    if (GetPin(i) == pin) return i + 1;
  }
  return 0;
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& time) { return ReadStreamTime(time, false); }

HRESULT CBaseFilter::RunningStreamTime(REFERENCE_TIME& time) { return ReadStreamTime(time, true); }

HRESULT CBaseFilter::ReadStreamTime(REFERENCE_TIME& time, bool onlyWhileRunning) {
  ComPtr<IReferenceClock> clock;
  REFERENCE_TIME start = 0;
  bool running = false;
  {
    // Copies all three values in one go so they belong together. The counted reference keeps the
    // clock alive if SetSyncSource replaces it meanwhile, and GetTime below runs with no lock
    // held.
    CAutoLock guard(&clockLock_);
    clock = clock_;
    start = startTime_;
    running = running_;
  }
  if (!clock) return VFW_E_NO_CLOCK;
  if (onlyWhileRunning && !running) return VFW_E_NOT_RUNNING;
  HRESULT result = clock->GetTime(&time);
  // Reference times count 100 ns units: a clock at 7,000,000 with a start of 5,000,000 gives
  // 2,000,000, or 0.2 s. The result is negative while the start time still lies ahead.
  if (SUCCEEDED(result)) time -= start;
  return result;
}

void CBaseFilter::SetRunning(bool running) {
  CAutoLock guard(&clockLock_);
  running_ = running;
}

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = eventSink_;
  if (sink == nullptr) return E_NOTIMPL;
  // For EC_COMPLETE the sender is identified by its IBaseFilter pointer, so whatever the caller
  // passed as param2 is replaced.
  if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) try {
  if (clsid == nullptr) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBaseFilter::Stop() try {
  CAutoLock lock(stateLock);
  // Cleared before the pins are told, so RunningStreamTime already refuses while they shut down.
  SetRunning(false);
  HRESULT result = S_OK;
  if (state != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      HRESULT pinResult = GetPin(i)->Inactive();
      // Every pin is told to stop even after one fails. The first failure is the one reported, and
      // the filter counts as stopped either way.
      if (FAILED(pinResult) && SUCCEEDED(result)) result = pinResult;
    }
  }
  state = State_Stopped;
  return result;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBaseFilter::Pause() try {
  CAutoLock lock(stateLock);
  SetRunning(false);
  // Pins are activated only when leaving the stopped state. Coming from running they are already
  // active, so only the flag and the state change.
  if (state == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      HRESULT result = GetPin(i)->Active();
      if (FAILED(result)) return result;
    }
  }
  state = State_Paused;
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) try {
  CAutoLock lock(stateLock);
  {
    // Stored before any pin runs, so a pin that asks for StreamTime from its own Run already
    // measures from the new start.
    CAutoLock guard(&clockLock_);
    startTime_ = start;
  }
  if (state == State_Stopped) {
    // A stopped filter passes through Pause so that its pins get Active before Run. Pause takes
    // the state lock again on this thread, so that lock has to be re-entrant.
    HRESULT result = Pause();
    if (FAILED(result)) return result;
  }
  if (state != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      HRESULT result = GetPin(i)->Run(start);
      if (FAILED(result)) return result;
    }
  }
  // Set last, after every pin has accepted Run. If one refuses, RunningStreamTime keeps returning
  // VFW_E_NOT_RUNNING.
  SetRunning(true);
  state = State_Running;
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* result) try {
  if (result == nullptr) return E_POINTER;
  *result = state;
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) try {
  ComPtr<IReferenceClock> replaced(clock);  // the old clock is released outside the lock
  CAutoLock lock(stateLock);
  CAutoLock guard(&clockLock_);
  std::swap(clock_, replaced);
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) try {
  if (clock == nullptr) return E_POINTER;
  // The copy adds a reference and Detach hands it to the caller, who must release it. Without a
  // clock the caller gets null and still S_OK.
  CAutoLock guard(&clockLock_);
  *clock = ComPtr<IReferenceClock>(clock_).Detach();
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBaseFilter::EnumPins(IEnumPins** result) try {
  if (result == nullptr) return E_POINTER;
  *result = CEnumPins::Create(this, 0);
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** result) try {
  if (id == nullptr || result == nullptr) return E_POINTER;
  *result = nullptr;
  CAutoLock lock(stateLock);
  for (int i = 0; i < GetPinCount(); ++i) {
    // Pin ids are one-based decimal numbers, the same that CBasePin::QueryId writes: "1" is
    // GetPin(0). The comparison is textual, so "01" finds nothing.
    if (std::wcscmp(id, std::to_wstring(i + 1).c_str()) == 0) {
      return GetInterface(static_cast<IPin*>(GetPin(i)), reinterpret_cast<void**>(result));
    }
  }
  return VFW_E_NOT_FOUND;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) try {
  if (info == nullptr) return E_POINTER;
  CAutoLock lock(stateLock);
  // Copies at most MAX_FILTER_NAME - 1 characters. wcsncpy adds no terminator when it cuts a
  // longer name, hence the next line.
  wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
  info->achName[MAX_FILTER_NAME - 1] = L'\0';
  info->pGraph = graph;
  // The caller owns this reference and must release pGraph, although the filter itself holds the
  // graph uncounted.
  if (graph != nullptr) graph->AddRef();
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR name) try {
  CAutoLock lock(stateLock);
  graph = newGraph;
  // Forgets the old graph's sink first, so leaving a graph, or joining one that has no sink, makes
  // NotifyEvent return E_NOTIMPL.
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
} catch (...) {
  return win32::CurrentExceptionHresult();
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::Register() { return GetSetupData() == nullptr ? S_FALSE : E_NOTIMPL; }

HRESULT CBaseFilter::Unregister() { return GetSetupData() == nullptr ? S_FALSE : E_NOTIMPL; }

}  // namespace dshow
