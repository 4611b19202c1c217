// The IMFMediaEventGenerator methods of the source and of its stream: each
// owns an event queue (null after Shutdown) under its own lock, and the
// queue does the work. A blocking GetEvent waits outside the owner's lock,
// so that a Shutdown on another thread can end the wait.
//
// Threads: any; `lock` is the owner's.
#pragma once

#include <mfapi.h>
#include <mfidl.h>
#include <mferror.h>

#include <mutex>

#include "dshow/com_ptr.h"

namespace mfsource {

inline HRESULT ForwardGetEvent(std::mutex& lock, const dshow::ComPtr<IMFMediaEventQueue>& queue, DWORD flags,
                               IMFMediaEvent** event) {
  dshow::ComPtr<IMFMediaEventQueue> events;
  {
    std::lock_guard<std::mutex> guard(lock);
    events = queue;
  }
  return events ? events->GetEvent(flags, event) : MF_E_SHUTDOWN;
}

inline HRESULT ForwardBeginGetEvent(std::mutex& lock, const dshow::ComPtr<IMFMediaEventQueue>& queue,
                                    IMFAsyncCallback* callback, IUnknown* state) {
  std::lock_guard<std::mutex> guard(lock);
  return queue ? queue->BeginGetEvent(callback, state) : MF_E_SHUTDOWN;
}

inline HRESULT ForwardEndGetEvent(std::mutex& lock, const dshow::ComPtr<IMFMediaEventQueue>& queue,
                                  IMFAsyncResult* result, IMFMediaEvent** event) {
  std::lock_guard<std::mutex> guard(lock);
  return queue ? queue->EndGetEvent(result, event) : MF_E_SHUTDOWN;
}

inline HRESULT ForwardQueueEvent(std::mutex& lock, const dshow::ComPtr<IMFMediaEventQueue>& queue,
                                 MediaEventType type, REFGUID extendedType, HRESULT status, const PROPVARIANT* value) {
  std::lock_guard<std::mutex> guard(lock);
  return queue ? queue->QueueEventParamVar(type, extendedType, status, value) : MF_E_SHUTDOWN;
}

}  // namespace mfsource
