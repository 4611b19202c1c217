// The media source's one video stream: hands out samples of the current
// type, one per RequestSample, filled on the stream's own worker thread at
// the frame-locked schedule, stamped on the system's QPC clock.
//
// Threads: COM calls arrive on any thread; `lock_` guards the state, the
// queue of requests and the worker's handle, and is never held across a
// fill or a wait for the worker. The worker owns the frame sources and the
// buffer pool; Start, Stop and Shutdown touch them only under `lock_` once
// the worker has ended, whichever thread ended it, and no worker starts
// while `lock_` is held.
#pragma once

#include <mfidl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "dshow/com_ptr.h"
#include "dshow/unknown.h"
#include "exchange/camera_identity.h"
#include "mfsource/camera_modes.h"
#include "mfsource/frame_server_interfaces.h"
#include "mfsource/sample_buffer_pool.h"
#include "mfsource/source_frames.h"
#include "win32/unique_handle.h"

namespace mfsource {

class VideoStream final : public dshow::CUnknown, public IMFMediaStream2 {
 public:
  // The stream of `source` (counted until Shutdown) described by
  // `descriptor`, showing `camera`'s frames.
  static HRESULT Create(IMFMediaSource* source, IMFStreamDescriptor* descriptor, const CameraIdentity& camera,
                        dshow::ComPtr<VideoStream>& stream);

  DSHOW_DELEGATING_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** result) override;

  // IMFMediaEventGenerator
  HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent** event) override;
  HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
  HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
  HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                                       const PROPVARIANT* value) override;
  // IMFMediaStream
  HRESULT STDMETHODCALLTYPE GetMediaSource(IMFMediaSource** source) override;
  HRESULT STDMETHODCALLTYPE GetStreamDescriptor(IMFStreamDescriptor** descriptor) override;
  HRESULT STDMETHODCALLTYPE RequestSample(IUnknown* token) override;
  // IMFMediaStream2
  HRESULT STDMETHODCALLTYPE SetStreamState(MF_STREAM_STATE value) override;
  HRESULT STDMETHODCALLTYPE GetStreamState(MF_STREAM_STATE* value) override;

  // From the source, under its own lock. Start streams `mode` from now on
  // (a running stream starts again) and queues MEStreamStarted.
  HRESULT Start(const CameraMode& mode);
  // Ends the worker, drops waiting requests, queues MEStreamStopped.
  HRESULT Stop();
  // Ends the worker at once and lets go of the source and the queue.
  void Shutdown();

 private:
  explicit VideoStream(const CameraIdentity& camera);
  ~VideoStream() override;

  void RunWorker();
  // One sample into the event queue; false when the stop came first.
  bool DeliverSample(const CameraMode& mode, IUnknown* token, bool discontinuity);
  // Ends the worker, if one runs, and returns with `guard` (on lock_) held
  // and no worker running: one that another thread is ending is waited
  // for, not taken as gone. Called on the worker itself, it lets the
  // worker end once it returns from its call.
  void EndWorker(std::unique_lock<std::mutex>& guard);

  std::mutex lock_;
  bool shutDown_ = false;
  MF_STREAM_STATE state_ = MF_STREAM_STATE_STOPPED;
  CameraMode mode_{};  // written under lock_, by Start and by the worker
  std::deque<dshow::ComPtr<IUnknown>> requests_;
  dshow::ComPtr<IMFMediaEventQueue> events_;
  dshow::ComPtr<IMFMediaSource> source_;
  dshow::ComPtr<IMFStreamDescriptor> descriptor_;

  win32::UniqueHandle stop_;       // manual reset: set while the worker must end
  win32::UniqueHandle requested_;  // auto reset: a request waits
  std::thread worker_;
  // The worker's thread while it is being ended (the handle is out of
  // worker_ then, with some thread joining it); `workerEnded_` tells when.
  std::thread::id endingWorker_;
  std::condition_variable workerEnded_;

  SourceFrames frames_;
  SampleBufferPool buffers_;  // the worker's
  bool startPending_ = false;  // set by Start before the worker runs, then the worker's
};

}  // namespace mfsource
