// The filter half of the layer: IBaseFilter (with IMediaFilter and
// IPersist) and IAMovieSetup over a pin set that a subclass supplies.
//
// Threads: every method may come from any client thread; state changes and
// pin lookups hold the filter's state lock, which the pins share.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <string>

#include "dshow/com_ptr.h"
#include "dshow/critical_section.h"
#include "dshow/unknown.h"

namespace dshow {

class CBasePin;

// The filter's registration record, as a setup tool would read it.
typedef REGFILTERPINS AMOVIESETUP_PIN;
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
struct AMOVIESETUP_FILTER {
  const CLSID* clsID;
  const WCHAR* strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN* lpPin;
};

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  CBaseFilter(const wchar_t* objectName, IUnknown* outer, CCritSec* stateLock, REFCLSID clsid);
  ~CBaseFilter() override;

  DSHOW_DELEGATING_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** result) override;

  // The pin set.
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int index) = 0;
  // One-based position of the pin, 0 when it is not this filter's.
  int PinNumber(const CBasePin* pin);

  // The time since Run's start time on the sync source's clock. Safe on
  // the streaming thread while a client thread changes the clock or runs.
  virtual HRESULT StreamTime(REFERENCE_TIME& time);
  // The same, but only while the filter runs: VFW_E_NOT_RUNNING before
  // Run has finished, and once paused or stopped, when no stream time runs.
  HRESULT RunningStreamTime(REFERENCE_TIME& time);
  // None: IAMovieSetup then registers nothing.
  virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

  bool IsStopped() const { return state == State_Stopped; }
  // Uncounted: the graph holds the filter, not the other way round.
  IFilterGraph* Graph() const { return graph; }
  CCritSec* StateLock() const { return stateLock; }
  // Tells the graph's event sink, when there is one.
  HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* result) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** result) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** result) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;
  // IAMovieSetup
  HRESULT STDMETHODCALLTYPE Register() override;
  HRESULT STDMETHODCALLTYPE Unregister() override;

 protected:
  CCritSec* const stateLock;
  FILTER_STATE state = State_Stopped;

 private:
  const CLSID clsid_;
  HRESULT ReadStreamTime(REFERENCE_TIME& time, bool onlyWhileRunning);
  void SetRunning(bool running);

  // Guards clock_, startTime_ and running_ only, never held across a call
  // out: the streaming thread reads them while a client thread that waits
  // for it holds the state lock.
  CCritSec clockLock_;
  ComPtr<IReferenceClock> clock_;
  REFERENCE_TIME startTime_ = 0;
  bool running_ = false;
  IFilterGraph* graph = nullptr;           // uncounted, see Graph()
  IMediaEventSink* eventSink_ = nullptr;   // uncounted, lives with the graph
  std::wstring name_;
};

}  // namespace dshow
