/*
 * Presents one camera as a live source with a single video stream. Create builds the object and
 * Initialise gives it an event queue, attributes, a stream descriptor listing the camera's modes,
 * a presentation descriptor and the stream. Start checks its arguments and leaves the work to
 * StartLocked, which announces the stream, starts it in the mode chosen on streamDescriptor_ and
 * then reports the source started. Shutdown is final: under lock_ it sets shutDown_ and empties
 * the members, so methods that use those members test the flag under the same lock first.
 */
#include "mfsource/media_source.h"

#include <mfapi.h>
#include <mferror.h>

#include <utility>
#include <vector>

#include "exchange/frame_region_reader.h"
#include "mfsource/camera_modes.h"
#include "mfsource/com_boundary.h"
#include "mfsource/event_forwarding.h"
#include "mfsource/media_foundation_api.h"
#include "mfsource/media_types.h"

namespace mfsource {
namespace {

constexpr DWORD kVideoStreamId = 0;

// The modes from the region the producer writes: the global one when a
// producer copies frames there (the Frame Server's session sees no other),
// else the session's own.
std::vector<CameraMode> ReadModes(const CameraIdentity& camera) {
  FrameRegionReader global(camera.globalFrame, camera);
  const std::optional<FrameRegionHeader> header = global.ReadFrameHeader();
  // No readable header, or one with a dataLength of 0, means no frame has been put in the global
  // region, so the modes come from the session's own.
  if (header && header->dataLength != 0) return ReadCameraModes(global);
  FrameRegionReader local(camera);
  return ReadCameraModes(local);
}

HRESULT CreateVideoStreamDescriptor(const CameraIdentity& camera, dshow::ComPtr<IMFStreamDescriptor>& descriptor) {
  const std::vector<CameraMode> modes = ReadModes(camera);
  // types owns the references while typeList only borrows the pointers, so types has to live until
  // the descriptor has been created.
  std::vector<dshow::ComPtr<IMFMediaType>> types(modes.size());
  std::vector<IMFMediaType*> typeList;
  for (size_t i = 0; i < modes.size(); ++i) {
    HRESULT result = CreateModeMediaType(modes[i], types[i]);
    if (FAILED(result)) return result;
    typeList.push_back(types[i].Get());
  }
  HRESULT result = Mf().CreateStreamDescriptor(kVideoStreamId, DWORD(typeList.size()), typeList.data(),
                                            descriptor.Put());
  if (FAILED(result)) return result;
  IMFStreamDescriptor* d = descriptor.Get();
  // What the Frame Server needs to see to share the stream as a colour camera.
  result = d->SetGUID(kDeviceStreamCategory, kPinCategoryVideoCapture);
  if (SUCCEEDED(result)) result = d->SetUINT32(kDeviceStreamId, kVideoStreamId);
  if (SUCCEEDED(result)) result = d->SetUINT32(kDeviceStreamFrameSourceTypes, kFrameSourceTypeColor);
  if (SUCCEEDED(result)) result = d->SetUINT32(kDeviceStreamFrameServerShared, 1);
  // A client that chooses nothing streams the first mode.
  dshow::ComPtr<IMFMediaTypeHandler> handler;
  if (SUCCEEDED(result)) result = d->GetMediaTypeHandler(handler.Put());
  // front() needs at least one mode in the list. StartLocked later asks this descriptor for its
  // current mode, so setting one here lets a client start without choosing.
  if (SUCCEEDED(result)) result = handler->SetCurrentMediaType(typeList.front());
  return result;
}

// True when the descriptor selects the video stream.
bool SelectsVideoStream(IMFPresentationDescriptor* presentation) {
  // Streams whose entry cannot be read are passed over. When the video stream is not found the
  // answer is false, which StartLocked treats the same as deselected.
  DWORD count = 0;
  if (FAILED(presentation->GetStreamDescriptorCount(&count))) return false;
  for (DWORD i = 0; i < count; ++i) {
    BOOL selected = FALSE;
    dshow::ComPtr<IMFStreamDescriptor> descriptor;
    DWORD id = 0;
    if (SUCCEEDED(presentation->GetStreamDescriptorByIndex(i, &selected, descriptor.Put())) &&
        SUCCEEDED(descriptor->GetStreamIdentifier(&id)) && id == kVideoStreamId) {
      return selected != FALSE;
    }
  }
  return false;
}

}  // namespace

// camera_ is a reference, so the identity must outlive the source.
MediaSource::MediaSource(const CameraIdentity& camera)
    : dshow::CUnknown(L"Media Foundation camera source", nullptr), camera_(camera) {}

HRESULT MediaSource::Create(dshow::ComPtr<IMFMediaSource>& source, IMFAttributes* settings, int camera) {
  return Guarded([&] {
    dshow::ComPtr<MediaSource> created(new MediaSource(CameraIdentityOf(camera)));
    HRESULT result = created->Initialise(settings);
    if (FAILED(result)) {
      created->Shutdown();  // breaks the stream's hold on the source
      return result;
    }
    // Detach and Attach hand over the reference that created holds, without a further AddRef or
    // Release.
    source.Attach(static_cast<IMFMediaSource*>(static_cast<IMFMediaSourceEx*>(created.Detach())));
    return S_OK;
  });
}

// Each step runs only if those before it succeeded, and the first failure is returned. What was
// made by then stays in the members, for Create to clear through Shutdown.
HRESULT MediaSource::Initialise(IMFAttributes* settings) {
  HRESULT result = Mf().CreateEventQueue(events_.Put());
  if (SUCCEEDED(result)) result = Mf().CreateAttributes(attributes_.Put(), 4);
  // CopyAllItems empties its destination first, so any attribute the source sets for itself has to
  // come after this line.
  if (SUCCEEDED(result) && settings != nullptr) result = settings->CopyAllItems(attributes_.Get());
  if (SUCCEEDED(result)) result = CreateVideoStreamDescriptor(camera_, streamDescriptor_);
  // The pointer may be null here after a failure, but then the next step is skipped and the array
  // is not used.
  IMFStreamDescriptor* descriptors[] = {streamDescriptor_.Get()};
  if (SUCCEEDED(result)) result = Mf().CreatePresentationDescriptor(1, descriptors, presentation_.Put());
  // The argument is an index, not a stream id. Because the stream is selected here, a client that
  // passes its copy back to Start unchanged gets video.
  if (SUCCEEDED(result)) result = presentation_->SelectStream(0);
  if (SUCCEEDED(result)) {
    result = VideoStream::Create(static_cast<IMFMediaSourceEx*>(this), streamDescriptor_.Get(), camera_, stream_);
  }
  return result;
}

HRESULT MediaSource::NonDelegatingQueryInterface(REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  // IMFMediaSourceEx derives from the other two, so one pointer serves all three.
  if (iid == IID_IMFMediaEventGenerator || iid == IID_IMFMediaSource || iid == IID_IMFMediaSourceEx) {
    return dshow::GetInterface(static_cast<IMFMediaSourceEx*>(this), result);
  }
  if (iid == __uuidof(IKsControl)) return dshow::GetInterface(static_cast<IKsControl*>(this), result);
  if (iid == IID_IMFGetService) return dshow::GetInterface(static_cast<IMFGetService*>(this), result);
  return CUnknown::NonDelegatingQueryInterface(iid, result);
}

// IMFMediaEventGenerator

HRESULT MediaSource::GetEvent(DWORD flags, IMFMediaEvent** event) {
  // lock_ is passed in, not held here. GetEvent can block until an event arrives, and waiting with
  // the lock held would keep out the very QueueEvent or Shutdown that could end the wait.
  return Guarded([&] { return ForwardGetEvent(lock_, events_, flags, event); });
}

HRESULT MediaSource::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
  return Guarded([&] { return ForwardBeginGetEvent(lock_, events_, callback, state); });
}

HRESULT MediaSource::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
  return Guarded([&] { return ForwardEndGetEvent(lock_, events_, result, event); });
}

HRESULT MediaSource::QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                                const PROPVARIANT* value) {
  return Guarded([&] { return ForwardQueueEvent(lock_, events_, type, extendedType, status, value); });
}

// IMFMediaSource

HRESULT MediaSource::GetCharacteristics(DWORD* characteristics) {
  return Guarded([&] {
    if (characteristics == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    // A camera: live, with no seeking and no pause.
    *characteristics = MFMEDIASOURCE_IS_LIVE;
    return S_OK;
  });
}

HRESULT MediaSource::CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) {
  return Guarded([&] {
    if (descriptor == nullptr) return E_POINTER;
    *descriptor = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    // The clone is shallow: it shares the stream descriptor, so a media type the client sets
    // through its copy reaches streamDescriptor_, where StartLocked looks for it.
    return presentation_->Clone(descriptor);
  });
}

HRESULT MediaSource::Start(IMFPresentationDescriptor* descriptor, const GUID* timeFormat,
                           const PROPVARIANT* startPosition) {
  return Guarded([&] {
    std::lock_guard<std::mutex> guard(lock_);
    // A source shut down answers so, whatever it is asked.
    if (shutDown_) return MF_E_SHUTDOWN;
    if (descriptor == nullptr) return E_INVALIDARG;
    // A null format and GUID_NULL both mean the default, 100-nanosecond units.
    if (timeFormat != nullptr && *timeFormat != GUID_NULL) return MF_E_UNSUPPORTED_TIME_FORMAT;
    // No seeks: a position, when given, is taken as "now".
    if (startPosition != nullptr && startPosition->vt != VT_EMPTY && startPosition->vt != VT_I8) {
      // The position's value is never read: a VT_I8 of 50000000 (five seconds) starts live just as
      // VT_EMPTY does, while a VT_R8 ends here.
      return MF_E_UNSUPPORTED_TIME_FORMAT;
    }
    return StartLocked(descriptor);
  });
}

// The caller must hold lock_ and have checked shutDown_. The order of events matters to clients:
// the stream is announced before it starts, so they hold it before its own events come, and
// MESourceStarted follows once the stream has started or stopped. A first start queues MENewStream
// then MESourceStarted; a second queues MEUpdatedStream then MESourceStarted.
HRESULT MediaSource::StartLocked(IMFPresentationDescriptor* descriptor) {
  HRESULT result = S_OK;
  if (SelectsVideoStream(descriptor)) {
    const std::optional<CameraMode> mode = CurrentModeOf(streamDescriptor_.Get());
    if (!mode) return MF_E_INVALIDMEDIATYPE;
    IUnknown* stream = static_cast<IMFMediaStream2*>(stream_.Get());
    result = events_->QueueEventParamUnk(streamAnnounced_ ? MEUpdatedStream : MENewStream, GUID_NULL, S_OK, stream);
    if (FAILED(result)) return result;
    // Set once the event is queued, before the stream starts. If queueing fails, the next start
    // still sends MENewStream; if only the stream's start fails, the next one sends
    // MEUpdatedStream, as the client already has the stream.
    streamAnnounced_ = true;
    result = stream_->Start(*mode);
  } else {
    // A deselected stream stops, if it ran.
    MF_STREAM_STATE state = MF_STREAM_STATE_STOPPED;
    // The state is asked first so that a stream already stopped is not told to stop again.
    result = stream_->GetStreamState(&state);
    if (SUCCEEDED(result) && state != MF_STREAM_STATE_STOPPED) result = stream_->Stop();
  }
  if (FAILED(result)) return result;
  PROPVARIANT startedAt;
  PropVariantInit(&startedAt);
  startedAt.vt = VT_I8;
  // The same clock that WrapFilledBuffer stamps samples with, so the start time and sample times
  // can be compared. A VT_I8 owns no memory, so nothing has to be cleared afterwards.
  startedAt.hVal.QuadPart = Mf().GetSystemTime();
  return events_->QueueEventParamVar(MESourceStarted, GUID_NULL, S_OK, &startedAt);
}

HRESULT MediaSource::Stop() {
  return Guarded([&] {
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    MF_STREAM_STATE state = MF_STREAM_STATE_STOPPED;
    HRESULT result = stream_->GetStreamState(&state);
    if (SUCCEEDED(result) && state != MF_STREAM_STATE_STOPPED) result = stream_->Stop();
    if (FAILED(result)) return result;
    // Sent even when the stream was already stopped, so each successful Stop has its event.
    // streamAnnounced_ stays set, and a later Start updates the stream instead of announcing a new
    // one.
    return events_->QueueEventParamVar(MESourceStopped, GUID_NULL, S_OK, nullptr);
  });
}

HRESULT MediaSource::Pause() {
  std::lock_guard<std::mutex> guard(lock_);
  // A camera cannot hold its picture: it runs or it stops.
  return shutDown_ ? MF_E_SHUTDOWN : MF_E_INVALID_STATE_TRANSITION;
}

HRESULT MediaSource::Shutdown() {
  return Guarded([&] {
    // These locals take the references out of the members, so the shutdown calls below and the
    // final releases happen after lock_ is let go. Were they made under the lock, a call back into
    // this source from there would deadlock.
    dshow::ComPtr<VideoStream> stream;
    dshow::ComPtr<IMFMediaEventQueue> events;
    dshow::ComPtr<IMFAttributes> attributes;
    dshow::ComPtr<IMFPresentationDescriptor> presentation;
    dshow::ComPtr<IMFStreamDescriptor> descriptor;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (shutDown_) return MF_E_SHUTDOWN;
      // Set in the same locked section that empties the members: a method that finds the flag
      // clear while holding lock_ can still use them.
      shutDown_ = true;
      stream = std::move(stream_);
      events = std::move(events_);
      attributes = std::move(attributes_);
      presentation = std::move(presentation_);
      descriptor = std::move(streamDescriptor_);
    }
    // The stream's worker ends here, and the stream lets go of this source.
    if (stream) stream->Shutdown();
    // The queue may be null, as may the stream above, because Create also calls this on a source
    // whose Initialise failed part way. Shutting the queue down ends waits for events that are
    // still pending.
    if (events) events->Shutdown();
    return S_OK;
  });
}

// IMFMediaSourceEx

HRESULT MediaSource::GetSourceAttributes(IMFAttributes** attributes) {
  // The caller receives the source's own store with an added reference, not a copy, so what it
  // writes there is seen by later callers.
  return Guarded([&] {
    if (attributes == nullptr) return E_POINTER;
    *attributes = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    *attributes = dshow::ComPtr<IMFAttributes>(attributes_).Detach();
    return S_OK;
  });
}

HRESULT MediaSource::GetStreamAttributes(DWORD streamId, IMFAttributes** attributes) {
  return Guarded([&] {
    if (attributes == nullptr) return E_POINTER;
    *attributes = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    if (streamId != kVideoStreamId) return MF_E_INVALIDSTREAMNUMBER;
    // The stream descriptor carries the stream's attributes.
    return streamDescriptor_->QueryInterface(IID_IMFAttributes, reinterpret_cast<void**>(attributes));
  });
}

HRESULT MediaSource::SetD3DManager(IUnknown*) {
  std::lock_guard<std::mutex> guard(lock_);
  // Samples live in system memory; a device manager changes nothing.
  return shutDown_ ? MF_E_SHUTDOWN : S_OK;
}

// IKsControl: no property, method or event is supported; after Shutdown,
// like every other method of the source, each answers MF_E_SHUTDOWN.

HRESULT MediaSource::NoControl(ULONG* bytesReturned) {
  // Cleared before the flag is tested, so the caller reads 0 bytes whichever error comes back.
  if (bytesReturned != nullptr) *bytesReturned = 0;
  std::lock_guard<std::mutex> guard(lock_);
  return shutDown_ ? MF_E_SHUTDOWN : HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
}

HRESULT MediaSource::KsProperty(PKSPROPERTY, ULONG, void*, ULONG, ULONG* bytesReturned) {
  return Guarded([&] { return NoControl(bytesReturned); });
}

HRESULT MediaSource::KsMethod(PKSMETHOD, ULONG, void*, ULONG, ULONG* bytesReturned) {
  return Guarded([&] { return NoControl(bytesReturned); });
}

HRESULT MediaSource::KsEvent(PKSEVENT, ULONG, void*, ULONG, ULONG* bytesReturned) {
  return Guarded([&] { return NoControl(bytesReturned); });
}

// IMFGetService

HRESULT MediaSource::GetService(REFGUID, REFIID, void** result) {
  return Guarded([&] {
    // The out pointer is cleared on every path. Unlike the getters above, a shut-down source
    // answers MF_E_SHUTDOWN here even when result is null, since the null test comes last.
    if (result != nullptr) *result = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    return result == nullptr ? E_POINTER : MF_E_UNSUPPORTED_SERVICE;
  });
}

}  // namespace mfsource
