#include "filter/vcam_stream.h"

#include <algorithm>
#include <cwchar>

#include "filter/owner_picture.h"
#include "filter/vcam.h"
#include "stream/frame_delivery.h"
#include "stream/frame_pacer.h"
#include "stream/mode_table.h"
#include "stream/picture_placement.h"
#include "stream/video_format.h"
#include "win32/com_boundary.h"

namespace {
constexpr long kSampleBuffers = 2;
}  // namespace

CVCamStream::CVCamStream(HRESULT* result, CVCam* parent)
    : CSourceStream(kCameraName, result, parent, kCameraName), frameRegion(parent->camera()), parentFilter(parent) {
  // Building the pin already marks the camera in use and reads the
  // producer's header once.
  if (FAILED(BuildVideoMediaType(formats_.Current()->format, mt)) && result != nullptr) *result = E_OUTOFMEMORY;
}

CVCamStream::~CVCamStream() {
  // The streaming thread uses this object's members: it must end before
  // any of them goes, not in a base class's destructor afterwards.
  StopStreamingThread();
}

HRESULT CVCamStream::QueryInterface(REFIID iid, void** result) try {
  if (result == nullptr) return E_POINTER;
  if (iid == IID_IAMStreamConfig) {
    *result = static_cast<IAMStreamConfig*>(this);
  } else if (iid == IID_IKsPropertySet) {
    *result = static_cast<IKsPropertySet*>(this);
  } else {
    return GetOwner()->QueryInterface(iid, result);
  }
  AddRef();
  return S_OK;
} catch (...) {
  return win32::CurrentExceptionHresult();
}

AM_MEDIA_TYPE* CVCamStream::CopyCurrentType() {
  dshow::CAutoLock guard(&mediaTypeLock);
  return dshow::CreateMediaType(&mt);
}

std::optional<CVCamStream::StreamParameters> CVCamStream::CurrentStreamParameters() {
  dshow::CAutoLock guard(&mediaTypeLock);
  const std::optional<PictureInBuffer> placement = PictureOfType(mt);
  if (!placement) return std::nullopt;
  const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  const FrameGeometry& picture = placement->picture;
  // An uncompressed sample carries exactly one frame, whatever the type's
  // biSizeImage says; a compressed one at most what the buffer holds.
  const size_t imageSize = IsCompressed(picture.layout) ? info.bmiHeader.biSizeImage : FrameLayoutBytes(picture);
  return StreamParameters{{picture, imageSize}, PacingInterval(info.AvgTimePerFrame), *placement};
}

void CVCamStream::AdoptSampleType(IMediaSample* sample) {
  AM_MEDIA_TYPE* attached = nullptr;
  if (sample->GetMediaType(&attached) != S_OK) return;
  const dshow::TaskMediaType proposed(attached);
  dshow::CMediaType type;
  if (proposed == nullptr || FAILED(type.Set(*proposed))) return;
  // A type the pin cannot fill leaves the current one: the samples then
  // keep the layout the connection agreed.
  if (CheckMediaType(&type) == S_OK) SetMediaType(&type);
}

HRESULT CVCamStream::CheckMediaType(const dshow::CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  const CurrentFormat producer = formats_.Current()->format;
  const std::optional<StreamMode> mode = ModeOfType(*type, producer);
  if (!mode) return E_INVALIDARG;
  dshow::CAutoLock guard(&mediaTypeLock);
  if (formatChosen_ && ModeOfType(mt, producer) != mode) return E_INVALIDARG;
  return S_OK;
}

HRESULT CVCamStream::SetMediaType(const dshow::CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  // The connection's type as the pin keeps it: the client's biSizeImage may
  // be stale or 0, and sizes nothing here.
  dshow::CMediaType exact;
  HRESULT copied = CopyWithExactSizes(*type, formats_.Current()->format, exact);
  if (FAILED(copied)) return copied;
  // The old type leaves in `exact`, freed after the guard lets go.
  dshow::CAutoLock guard(&mediaTypeLock);
  std::swap(static_cast<AM_MEDIA_TYPE&>(mt), static_cast<AM_MEDIA_TYPE&>(exact));
  return S_OK;
}

HRESULT CVCamStream::GetMediaType(int position, dshow::CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (type == nullptr) return E_POINTER;
  {
    dshow::CAutoLock guard(&mediaTypeLock);
    if (position == 0) return type->Set(mt);
    if (formatChosen_) return VFW_S_NO_MORE_ITEMS;
  }
  // Position p is mode p - 1 of the table of the newest format known.
  const std::shared_ptr<const FormatCache::Snapshot> known = formats_.Current();
  if (size_t(position) > known->modes.size()) return VFW_S_NO_MORE_ITEMS;
  return BuildModeMediaType(known->modes[size_t(position) - 1], *type);
}

HRESULT CVCamStream::DecideBufferSize(IMemAllocator* memAllocator, ALLOCATOR_PROPERTIES* request) {
  if (memAllocator == nullptr || request == nullptr) return E_POINTER;
  dshow::CAutoLock stateLock(lock);
  {
    dshow::CAutoLock typeLock(&mediaTypeLock);
    const std::optional<FrameGeometry> geometry = GeometryOfType(mt);  // the whole buffer
    if (!geometry) return VFW_E_INVALIDMEDIATYPE;
    // The pin counts an uncompressed frame itself; a compressed one gets
    // the room its type asks for.
    const uint64_t imageSize = IsCompressed(geometry->layout)
                                   ? reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biSizeImage
                                   : FrameLayoutBytes(*geometry);
    // An allocator asked for no bytes, or for a wrapped size, fails or
    // worse in some clients: refuse instead.
    if (imageSize == 0 || imageSize > 0x7FFFFFFFu) return VFW_E_INVALIDMEDIATYPE;
    request->cbBuffer = static_cast<long>(imageSize);
  }
  // Two, not one: a downstream filter that copies each sample into another
  // sample of the same allocator (Wine's Smart Tee, which the capture graph
  // builder inserts) waits forever for a second buffer while the streaming
  // thread holds the only one.
  request->cBuffers = kSampleBuffers;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT result = memAllocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CVCamStream::FillBuffer(IMediaSample* sample) {
  try {
    if (sample == nullptr) return VFW_E_INVALIDMEDIATYPE;
    AdoptSampleType(sample);
    // The pin installs no type it cannot fill: a stream without one stops
    // with an error rather than send samples nobody filled.
    const std::optional<StreamParameters> parameters = CurrentStreamParameters();
    if (!parameters) return VFW_E_INVALIDMEDIATYPE;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) data = nullptr;
    const long size = sample->GetSize();
    size_t capacity = data != nullptr && size > 0 ? size_t(size) : 0;
    // A picture narrower than the sample's rows is filled on its own, then
    // placed at the buffer's stride.
    const PictureInBuffer& placement = parameters->placement;
    const size_t bufferBytes = FrameLayoutBytes(placement.buffer);
    // An uncompressed sample holds one whole frame of the connected type or
    // nothing: a buffer too small for it (an allocator that gives less than
    // it agreed to) would go out with bytes nobody filled. Such a sample
    // takes its slot, is not delivered, and the debug output says why.
    if (!IsCompressed(placement.buffer.layout) && capacity < bufferBytes) {
      ReportSmallSample(capacity, bufferBytes);
      stream_.Next(nullptr, 0, parameters->format, parameters->interval, RequestEvent());
      return kNoSample;
    }
    reportedSmallSample_ = SIZE_MAX;
    lastFillUnplaced_ = !placement.whole();
    uint8_t* fillInto = data;
    if (lastFillUnplaced_) {
      const bool room = capacity >= bufferBytes && unplaced_.Reserve(parameters->format.imageSize);
      fillInto = room ? unplaced_.data() : nullptr;
      capacity = room ? parameters->format.imageSize : 0;
    }
    FrameStream::Sample filled =
        stream_.Next(fillInto, capacity, parameters->format, parameters->interval, RequestEvent());
    if (!filled.deliver) return kNoSample;
    if (lastFillUnplaced_) {
      const bool placed = fillInto != nullptr && PlacePicture(placement, fillInto, data);
      filled.length = placed && filled.length > 0 ? bufferBytes : 0;
    }
    REFERENCE_TIME start = filled.streamTime, stop = filled.streamTime + filled.duration;
    if (StampOnGraphClock(filled.scheduledAt, start, stop)) {
      sample->SetTime(&start, &stop);
    } else {
      sample->SetTime(nullptr, nullptr);
    }
    sample->SetActualDataLength(long(filled.length));
    sample->SetSyncPoint(filled.syncPoint ? TRUE : FALSE);
    sample->SetDiscontinuity(filled.discontinuity ? TRUE : FALSE);
    return S_OK;
  } catch (...) {
    // Nothing may leave the streaming thread's fill; the pause keeps a
    // fault that repeats from turning the loop into a spin.
    WaitForSingleObject(RequestEvent(), 10);
    return kNoSample;
  }
}

void CVCamStream::ReportSmallSample(size_t sampleBytes, size_t frameBytes) {
  // Once for each run of such samples, not for every one of them.
  if (reportedSmallSample_ == sampleBytes) return;
  reportedSmallSample_ = sampleBytes;
  wchar_t line[256];
  swprintf(line, sizeof line / sizeof line[0],
           L"%ls: the downstream allocator's sample holds %llu bytes, but a frame of the connected type needs %llu; "
           L"such samples are not delivered\n",
           kCameraName, static_cast<unsigned long long>(sampleBytes), static_cast<unsigned long long>(frameBytes));
  OutputDebugStringW(line);
}

// A capture source stamps each sample with the graph's stream time at which
// it was taken, so a renderer shows it at once. The stream's own times run
// from its first sample, which comes before the graph's start (Wine's graph
// starts 200 ms ahead): a renderer then holds every sample on an advise of
// the graph's clock, and Wine's system clock can miss its stop request when
// the graph goes right after such an advise, so that releasing the graph
// never returns. While paused no stream time runs, and a sample goes
// without a time, which a renderer shows at once too. Without a clock the
// stream's own times stand.
bool CVCamStream::StampOnGraphClock(int64_t scheduledAt, REFERENCE_TIME& start, REFERENCE_TIME& stop) {
  REFERENCE_TIME graphNow = 0;
  const HRESULT onClock = sourceFilter->RunningStreamTime(graphNow);
  if (onClock == VFW_E_NO_CLOCK) return true;
  if (FAILED(onClock)) return false;
  const int64_t age = std::max<int64_t>(0, MonotonicNow() - scheduledAt);
  const REFERENCE_TIME duration = stop - start;
  start = graphNow - age;
  stop = start + duration;
  return true;
}

// What samples show without a producer frame, the owner's picture or the
// built-in notice, is found as a stream starts, not as the filter is made:
// clients make a filter for every device list, and most never stream it.
// Each is decoded once per process while its file stays the same.
HRESULT CVCamStream::OnThreadCreate() {
  LoadPlaceholderFrame();
  stream_.SetPlaceholder(OwnerPicture(parentFilter->camera()));
  stream_.Restart();
  streamingPriority_.emplace();
  return S_OK;
}

HRESULT CVCamStream::OnThreadDestroy() {
  streamingPriority_.reset();
  return S_OK;
}
