/*
 * Runs a worker thread that fills and delivers samples for one output pin. Active starts the
 * thread and sends CMD_INIT, then CMD_PAUSE; ThreadProc answers the first after OnThreadCreate and
 * enters DoBufferProcessingLoop on the second. The loop takes a buffer, has FillBuffer fill it and
 * delivers it, until a stop request, the end of the stream or an error. Inactive decommits the
 * allocator, sends CMD_STOP and CMD_EXIT, and closes the thread.
 */
#include "dshow/source_stream.h"

#include <evcode.h>

#include "dshow/source.h"
#include "win32/com_boundary.h"

namespace dshow {

CSourceStream::CSourceStream(const wchar_t* objectName, HRESULT* result, CSource* owner,
                             const wchar_t* pinName)
    : CBaseOutputPin(objectName, owner, owner->StateLock(), result, pinName), sourceFilter(owner) {
  HRESULT added = owner->AddPin(this);
  if (result != nullptr) *result = added;
}

CSourceStream::~CSourceStream() {
  // A derived pin has stopped the thread already; this covers one that
  // uses nothing of its own on it.
  StopStreamingThread();
  sourceFilter->RemovePin(this);
}

HRESULT CSourceStream::GetMediaType(CMediaType*) { return E_UNEXPECTED; }

HRESULT CSourceStream::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  // There is one type, at position 0. This success code differs from S_OK, which is what ends
  // CEnumMediaTypes::Next.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(type);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* type) {
  CMediaType own;
  if (GetMediaType(&own) != S_OK) return E_FAIL;
  return own == *type ? S_OK : E_FAIL;
}

HRESULT CSourceStream::Active() {
  CAutoLock autoLock(lock);
  // Without this check an unconnected pin would report the base's VFW_E_NO_ALLOCATOR.
  if (!IsConnected()) return S_OK;
  HRESULT result = CBaseOutputPin::Active();
  if (FAILED(result)) return result;
  if (ThreadExists()) return S_OK;
  if (!Create()) return E_FAIL;
  result = static_cast<HRESULT>(CallWorker(CMD_INIT));
  if (FAILED(result)) {
    // The worker leaves ThreadProc by itself after a failed OnThreadCreate, so no CMD_EXIT is
    // sent.
    Close();
    return result;
  }
  return static_cast<HRESULT>(CallWorker(CMD_PAUSE));
}

HRESULT CSourceStream::Inactive() {
  CAutoLock autoLock(lock);
  if (!IsConnected()) return S_OK;
  // Decommitting first releases a thread that waits for a buffer.
  HRESULT result = CBaseOutputPin::Inactive();
  if (ThreadExists()) {
    CallWorker(CMD_STOP);
    CallWorker(CMD_EXIT);
    Close();
  }
  return result;
}

void CSourceStream::StopStreamingThread() {
  CAutoLock autoLock(lock);
  // Inactive takes the same lock again, which works because the critical section is re-entrant.
  if (ThreadExists()) Inactive();
}

DWORD CSourceStream::ThreadProc() {
  // Both ways out call CoUninitialize only if this succeeded, since COM wants the two calls
  // balanced.
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
  DWORD request;
  do {
    request = GetRequest();
    if (request != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (request != CMD_INIT);

  HRESULT created = OnThreadCreate();
  if (FAILED(created)) {
    OnThreadDestroy();
    Reply(static_cast<DWORD>(created));
    if (SUCCEEDED(com)) CoUninitialize();
    return 1;
  }
  Reply(S_OK);

  do {
    request = GetRequest();
    switch (request) {
      case CMD_EXIT:
        Reply(S_OK);
        break;
      case CMD_RUN:
      case CMD_PAUSE:
        // The reply must come before the loop, which may run for the whole stream while CallWorker
        // waits for an answer.
        Reply(S_OK);
        // The thread's own boundary: a fault in the loop ends this stream
        // with an error event, never the client.
        try {
          DoBufferProcessingLoop();
        } catch (...) {
          sourceFilter->NotifyEvent(EC_ERRORABORT, win32::CurrentExceptionHresult(), 0);
        }
        break;
      case CMD_STOP:
        Reply(S_OK);
        break;
      default:
        Reply(static_cast<DWORD>(E_NOTIMPL));
        break;
    }
  } while (request != CMD_EXIT);

  OnThreadDestroy();
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  DWORD request;
  do {
    while (!CheckRequest(&request)) {
      ComPtr<IMediaSample> sample;
      // This also fails once the allocator is decommitted. The short sleep keeps the retry from
      // spinning, and going back to CheckRequest lets CMD_STOP through.
      if (FAILED(GetDeliveryBuffer(sample.Put(), nullptr, nullptr, 0))) {
        Sleep(1);
        continue;
      }
      HRESULT filled = FillBuffer(sample.Get());
      if (filled == kNoSample) continue;
      if (filled == S_OK) {
        // Anything but S_OK from downstream ends the loop without an end of stream or an error
        // event; ThreadProc then waits for the next request.
        if (Deliver(sample.Get()) != S_OK) return S_OK;
      } else if (filled == S_FALSE) {
        // Gives the buffer back before downstream handles the end of the stream.
        sample.Reset();
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample.Reset();
        DeliverEndOfStream();
        sourceFilter->NotifyEvent(EC_ERRORABORT, filled, 0);
        return filled;
      }
    }
    // A request arrived while streaming: answer it and go on unless told to stop.
    if (request == CMD_RUN || request == CMD_PAUSE) {
      Reply(S_OK);
    } else if (request != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (request != CMD_STOP);
  return S_FALSE;
}

}  // namespace dshow
