// One camera (1 to 8) for Media Foundation: a live media source with one
// video stream, the way the Frame Server (and any Media Foundation client that
// loads it in-process) opens a custom camera source. Answers the Frame
// Server's camera controls as unsupported and offers no services.
//
// Threads: COM calls arrive on any thread; `lock_` serialises them and is
// held across the stream's start and stop (which never wait for a fill).
#pragma once

#include <mfidl.h>

#include <mutex>

#include "dshow/com_ptr.h"
#include "dshow/unknown.h"
#include "exchange/camera_identity.h"
#include "mfsource/frame_server_interfaces.h"
#include "mfsource/video_stream.h"

namespace mfsource {

class MediaSource final : public dshow::CUnknown, public IMFMediaSourceEx, public IKsControl, public IMFGetService {
 public:
  // A new source whose stream offers the camera's modes as they are now
  // (one read of the producer's header), and whose attributes
  // (GetSourceAttributes) start as a copy of `settings`, when given. It is
  // camera `camera`'s: its regions, global objects and owner's picture (a
  // number outside 1 to 8 is camera 1). Nothing streams until Start.
  static HRESULT Create(dshow::ComPtr<IMFMediaSource>& source, IMFAttributes* settings = nullptr, int camera = 1);

  DSHOW_DELEGATING_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** result) override;

  // IMFMediaEventGenerator
  HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent** event) override;
  HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
  HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
  HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                                       const PROPVARIANT* value) override;
  // IMFMediaSource
  HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override;
  HRESULT STDMETHODCALLTYPE CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) override;
  HRESULT STDMETHODCALLTYPE Start(IMFPresentationDescriptor* descriptor, const GUID* timeFormat,
                                  const PROPVARIANT* startPosition) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Shutdown() override;
  // IMFMediaSourceEx
  HRESULT STDMETHODCALLTYPE GetSourceAttributes(IMFAttributes** attributes) override;
  HRESULT STDMETHODCALLTYPE GetStreamAttributes(DWORD streamId, IMFAttributes** attributes) override;
  HRESULT STDMETHODCALLTYPE SetD3DManager(IUnknown* manager) override;
  // IKsControl: no camera controls. Like every method here but IUnknown's,
  // these and GetService answer MF_E_SHUTDOWN once the source is shut down.
  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, void* data, ULONG dataLength,
                                       ULONG* bytesReturned) override;
  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD method, ULONG methodLength, void* data, ULONG dataLength,
                                     ULONG* bytesReturned) override;
  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT event, ULONG eventLength, void* data, ULONG dataLength,
                                    ULONG* bytesReturned) override;
  // IMFGetService: no services.
  HRESULT STDMETHODCALLTYPE GetService(REFGUID service, REFIID iid, void** result) override;

 private:
  explicit MediaSource(const CameraIdentity& camera);
  ~MediaSource() override = default;

  HRESULT Initialise(IMFAttributes* settings);
  HRESULT StartLocked(IMFPresentationDescriptor* descriptor);
  // What every IKsControl call answers.
  HRESULT NoControl(ULONG* bytesReturned);

  const CameraIdentity& camera_;
  std::mutex lock_;
  bool shutDown_ = false;
  bool streamAnnounced_ = false;  // MENewStream went out once; later starts update it
  dshow::ComPtr<IMFMediaEventQueue> events_;
  dshow::ComPtr<IMFAttributes> attributes_;
  dshow::ComPtr<IMFPresentationDescriptor> presentation_;
  dshow::ComPtr<IMFStreamDescriptor> streamDescriptor_;
  dshow::ComPtr<VideoStream> stream_;
};

}  // namespace mfsource
