#include "dshow/am_thread.h"

namespace dshow {

CAMThread::CAMThread()
    // The request stays signalled until the worker replies, so a worker
    // that only peeked at it (CheckRequest) sees it again in GetRequest.
    : requestEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      replyEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CAMThread::~CAMThread() { Close(); }

bool CAMThread::Create() {
  CAutoLock lock(&callLock_);
  if (thread_ || !requestEvent_ || !replyEvent_) return false;
  DWORD threadId = 0;
  thread_.reset(CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, &threadId));
  return static_cast<bool>(thread_);
}

DWORD WINAPI CAMThread::InitialThreadProc(void* self) {
  return static_cast<CAMThread*>(self)->ThreadProc();
}

DWORD CAMThread::CallWorker(DWORD request) {
  CAutoLock lock(&callLock_);
  if (!thread_) return static_cast<DWORD>(E_FAIL);
  request_ = request;
  SetEvent(requestEvent_.get());
  HANDLE waits[] = {replyEvent_.get(), thread_.get()};
  // A thread that ended without answering answers with failure.
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return static_cast<DWORD>(E_FAIL);
  return reply_;
}

void CAMThread::Close() {
  if (!thread_) return;
  WaitForSingleObject(thread_.get(), INFINITE);
  thread_.reset();
}

DWORD CAMThread::GetRequest() {
  WaitForSingleObject(requestEvent_.get(), INFINITE);
  return request_;
}

bool CAMThread::CheckRequest(DWORD* request) {
  if (WaitForSingleObject(requestEvent_.get(), 0) != WAIT_OBJECT_0) return false;
  if (request != nullptr) *request = request_;
  return true;
}

void CAMThread::Reply(DWORD reply) {
  reply_ = reply;
  ResetEvent(requestEvent_.get());
  SetEvent(replyEvent_.get());
}

}  // namespace dshow
