// A worker thread that takes numbered requests from one client thread at a
// time and answers each one.
#pragma once

#include <windows.h>

#include "dshow/critical_section.h"
#include "win32/unique_handle.h"

namespace dshow {

class CAMThread {
 public:
  CAMThread();
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Starts the thread; false when it runs already or cannot be started.
  bool Create();
  // Posts a request and waits for the thread's reply.
  DWORD CallWorker(DWORD request);
  // Waits for the thread to end and closes its handle.
  void Close();
  bool ThreadExists() const { return static_cast<bool>(thread_); }

 protected:
  virtual DWORD ThreadProc() = 0;
  // On the worker: waits for the next request.
  DWORD GetRequest();
  // On the worker: true and the request when one is waiting.
  bool CheckRequest(DWORD* request);
  void Reply(DWORD reply);
  // Signalled from the moment a request is posted until it is answered: a
  // worker that waits for anything else waits for this too, so that a stop
  // never waits out the worker's own wait.
  HANDLE RequestEvent() const { return requestEvent_.get(); }

 private:
  static DWORD WINAPI InitialThreadProc(void* self);

  CCritSec callLock_;  // one caller at a time
  win32::UniqueHandle thread_;
  win32::UniqueHandle requestEvent_;
  win32::UniqueHandle replyEvent_;
  DWORD request_ = 0;
  DWORD reply_ = 0;
};

}  // namespace dshow
