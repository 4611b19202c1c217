#include "mfsource/video_stream.h"

#include <mfapi.h>
#include <mferror.h>

#include <utility>

#include "mfsource/com_boundary.h"
#include "mfsource/event_forwarding.h"
#include "mfsource/media_foundation_api.h"
#include "mfsource/media_sample.h"
#include "mfsource/media_types.h"
#include "stream/placeholder_frame.h"
#include "stream/streaming_priority.h"
#include "win32/com_apartment.h"

namespace mfsource {

VideoStream::VideoStream(const CameraIdentity& camera)
    : dshow::CUnknown(L"Media Foundation video stream", nullptr),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      requested_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      frames_(camera) {}

VideoStream::~VideoStream() {
  std::unique_lock<std::mutex> guard(lock_);
  EndWorker(guard);
}

HRESULT VideoStream::Create(IMFMediaSource* source, IMFStreamDescriptor* descriptor, const CameraIdentity& camera,
                            dshow::ComPtr<VideoStream>& stream) {
  return Guarded([&] {
    dshow::ComPtr<VideoStream> created(new VideoStream(camera));
    if (!created->stop_ || !created->requested_) return HRESULT_FROM_WIN32(GetLastError());
    HRESULT result = Mf().CreateEventQueue(created->events_.Put());
    if (FAILED(result)) return result;
    created->source_ = dshow::ComPtr<IMFMediaSource>(source);
    created->descriptor_ = dshow::ComPtr<IMFStreamDescriptor>(descriptor);
    stream = std::move(created);
    return S_OK;
  });
}

HRESULT VideoStream::NonDelegatingQueryInterface(REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  if (iid == IID_IMFMediaEventGenerator || iid == IID_IMFMediaStream || iid == __uuidof(IMFMediaStream2)) {
    return dshow::GetInterface(static_cast<IMFMediaStream2*>(this), result);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, result);
}

// IMFMediaEventGenerator: the queue does the work; a blocking GetEvent
// waits outside the lock.

HRESULT VideoStream::GetEvent(DWORD flags, IMFMediaEvent** event) {
  return Guarded([&] { return ForwardGetEvent(lock_, events_, flags, event); });
}

HRESULT VideoStream::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
  return Guarded([&] { return ForwardBeginGetEvent(lock_, events_, callback, state); });
}

HRESULT VideoStream::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
  return Guarded([&] { return ForwardEndGetEvent(lock_, events_, result, event); });
}

HRESULT VideoStream::QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                                const PROPVARIANT* value) {
  return Guarded([&] { return ForwardQueueEvent(lock_, events_, type, extendedType, status, value); });
}

// IMFMediaStream

HRESULT VideoStream::GetMediaSource(IMFMediaSource** source) {
  return Guarded([&] {
    if (source == nullptr) return E_POINTER;
    *source = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    *source = dshow::ComPtr<IMFMediaSource>(source_).Detach();
    return S_OK;
  });
}

HRESULT VideoStream::GetStreamDescriptor(IMFStreamDescriptor** descriptor) {
  return Guarded([&] {
    if (descriptor == nullptr) return E_POINTER;
    *descriptor = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    *descriptor = dshow::ComPtr<IMFStreamDescriptor>(descriptor_).Detach();
    return S_OK;
  });
}

HRESULT VideoStream::RequestSample(IUnknown* token) {
  return Guarded([&] {
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    if (state_ != MF_STREAM_STATE_RUNNING) return MF_E_MEDIA_SOURCE_WRONGSTATE;
    requests_.emplace_back(token);
    SetEvent(requested_.get());
    return S_OK;
  });
}

// IMFMediaStream2: a stream is running or stopped; it never pauses.

HRESULT VideoStream::SetStreamState(MF_STREAM_STATE value) {
  return Guarded([&] {
    MF_STREAM_STATE current;
    std::optional<CameraMode> mode;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (shutDown_) return MF_E_SHUTDOWN;
      current = state_;
      mode = CurrentModeOf(descriptor_.Get());
    }
    if (value == current) return S_OK;
    switch (value) {
      case MF_STREAM_STATE_STOPPED: return Stop();
      case MF_STREAM_STATE_RUNNING: return mode ? Start(*mode) : MF_E_INVALIDMEDIATYPE;
      default: return MF_E_INVALID_STATE_TRANSITION;
    }
  });
}

HRESULT VideoStream::GetStreamState(MF_STREAM_STATE* value) {
  return Guarded([&] {
    if (value == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    *value = state_;
    return S_OK;
  });
}

// The source's calls

HRESULT VideoStream::Start(const CameraMode& mode) {
  // The notice: decoded once per process. In the Frame Server no filter
  // was ever made to load it.
  LoadPlaceholderFrame();
  // A running stream, or one another thread is stopping or starting,
  // starts again from here.
  std::unique_lock<std::mutex> guard(lock_);
  EndWorker(guard);
  if (shutDown_) return MF_E_SHUTDOWN;
  PROPVARIANT startedAt;
  PropVariantInit(&startedAt);
  startedAt.vt = VT_I8;
  startedAt.hVal.QuadPart = Mf().GetSystemTime();
  HRESULT result = events_->QueueEventParamVar(MEStreamStarted, GUID_NULL, S_OK, &startedAt);
  if (FAILED(result)) return result;
  mode_ = mode;
  state_ = MF_STREAM_STATE_RUNNING;
  frames_.Start();  // no worker runs now
  startPending_ = true;
  ResetEvent(stop_.get());
  if (!requests_.empty()) SetEvent(requested_.get());
  worker_ = std::thread([this] { RunWorker(); });
  return S_OK;
}

HRESULT VideoStream::Stop() {
  std::unique_lock<std::mutex> guard(lock_);
  EndWorker(guard);
  if (shutDown_) return MF_E_SHUTDOWN;
  // Requests waiting at a stop are dropped, as a stopped stream's are.
  requests_.clear();
  buffers_.Clear();  // no worker runs, and none starts while the lock is held
  state_ = MF_STREAM_STATE_STOPPED;
  return events_->QueueEventParamVar(MEStreamStopped, GUID_NULL, S_OK, nullptr);
}

void VideoStream::Shutdown() {
  dshow::ComPtr<IMFMediaEventQueue> events;
  dshow::ComPtr<IMFMediaSource> source;
  dshow::ComPtr<IMFStreamDescriptor> descriptor;
  std::deque<dshow::ComPtr<IUnknown>> requests;
  {
    std::unique_lock<std::mutex> guard(lock_);
    EndWorker(guard);
    // From here no start can run a worker again.
    shutDown_ = true;
    state_ = MF_STREAM_STATE_STOPPED;
    frames_.Release();
    buffers_.Clear();
    events = std::move(events_);
    source = std::move(source_);
    descriptor = std::move(descriptor_);
    requests.swap(requests_);
  }
  // Released outside the lock: the last reference to the source may go here.
  if (events) events->Shutdown();
}

void VideoStream::EndWorker(std::unique_lock<std::mutex>& guard) {
  const std::thread::id self = std::this_thread::get_id();
  for (;;) {
    if (endingWorker_ != std::thread::id()) {
      // Another thread is joining the worker: until it has, the worker may
      // still be filling. The worker itself cannot wait for its own end.
      if (endingWorker_ == self) return;
      workerEnded_.wait(guard);
      continue;
    }
    if (!worker_.joinable()) return;
    std::thread worker = std::move(worker_);
    SetEvent(stop_.get());
    if (worker.get_id() == self) {
      worker.detach();  // the worker's own call: it ends when that returns
      return;
    }
    endingWorker_ = worker.get_id();
    guard.unlock();
    worker.join();
    guard.lock();
    endingWorker_ = std::thread::id();
    workerEnded_.notify_all();
    return;  // a start on another thread waited, so no worker runs now
  }
}

void VideoStream::RunWorker() {
  // The tokens and queues the worker touches are free-threaded, but a
  // thread that calls COM should have an apartment.
  win32::ComApartment apartment(COINIT_MULTITHREADED);
  const StreamingPriority priority;
  const HANDLE wakes[] = {stop_.get(), requested_.get()};
  for (;;) {
    if (WaitForMultipleObjects(2, wakes, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    for (;;) {
      dshow::ComPtr<IUnknown> token;
      dshow::ComPtr<IMFStreamDescriptor> descriptor;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (requests_.empty()) break;
        token = std::move(requests_.front());
        requests_.pop_front();
        descriptor = descriptor_;
      }
      // A client may choose another type while the stream runs (the source
      // reader does): each sample takes the type the handler holds now.
      const std::optional<CameraMode> chosen = CurrentModeOf(descriptor.Get());
      bool changed = false;
      CameraMode mode;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (chosen && *chosen != mode_) {
          mode_ = *chosen;
          changed = true;
        }
        mode = mode_;
      }
      // The first sample of a start, and the first of a newly chosen type,
      // follow no sample the client could join them to.
      if (!DeliverSample(mode, token.Get(), changed || startPending_)) return;
      startPending_ = false;
    }
  }
}

bool VideoStream::DeliverSample(const CameraMode& mode, IUnknown* token, bool discontinuity) {
  HRESULT result = Guarded([&] {
    const SampleFormat format = SampleFormatOf(mode);
    dshow::ComPtr<IMFSample> sample;
    HRESULT made = MakeMediaSample(
        mode, [&](dshow::ComPtr<IMFMediaBuffer>& buffer) { return buffers_.Take(mode, buffer); },
        [&](uint8_t* data, size_t capacity) { return frames_.Next(data, capacity, format, mode.interval, stop_.get()); },
        discontinuity, sample);
    if (made != S_OK) return made;
    if (token != nullptr) made = sample->SetUnknown(MFSampleExtension_Token, token);
    if (FAILED(made)) return made;
    {
      std::lock_guard<std::mutex> guard(lock_);
      made = events_ ? events_->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, sample.Get()) : MF_E_SHUTDOWN;
    }
    return made;
  });
  if (result == S_FALSE) return false;
  // A sample that could not be made is reported, and the stream goes on.
  if (FAILED(result)) QueueEvent(MEError, GUID_NULL, result, nullptr);
  return true;
}

}  // namespace mfsource
