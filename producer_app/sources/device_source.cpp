/*
 * Runs a capture device in a DirectShow graph and hands its newest picture to the sender. Open
 * binds the device, settles its mode, connects it through a sample grabber to a null renderer and
 * starts the graph. From then on the streaming thread puts samples into Grabbed, and Read, on the
 * sender's thread, takes the newest one and has the decoder turn it into the frame. The two
 * threads meet only in Grabbed, under its mutex. Sequence numbers tell a new sample from one
 * already taken, with 0 for none yet.
 */
#include "producer_app/sources/device_source.h"

#include <cstdio>

#include "producer_app/sources/device_modes.h"
#include "producer_app/sources/source_lists.h"
#include "devices/grabber_callback.h"
#include "devices/qedit_classes.h"
#include "devices/video_devices.h"

namespace producer_app {

// The newest sample, copied on the device's streaming thread.
class DeviceSource::Grabbed final : public GrabberCallback {
 public:
  // The bytes are copied because the sample's buffer returns to its allocator after the call. A
  // sample without data is skipped with S_OK too, so that the stream goes on.
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || buffer == nullptr) return S_OK;
    const long length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      bytes_.assign(buffer, buffer + length);
    } catch (const std::bad_alloc&) {
      return S_OK;  // this sample is dropped; the next may fit
    }
    ++sequence_;
    arrivedMs_ = GetTickCount64();
    return S_OK;
  }

  // Copies the newest sample into `bytes` when it is newer than `sequence`.
  bool TakeNewer(uint64_t& sequence, std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sequence_ == sequence) return false;
    // A swap keeps the time under the lock short and gives the caller's old buffer back for the
    // next sample to fill. What `bytes_` then holds is stale, but the equal sequence numbers keep
    // it from being taken.
    bytes.swap(bytes_);
    sequence = sequence_;
    return true;
  }

  ULONGLONG MsSinceLastSample() {
    std::lock_guard<std::mutex> lock(mutex_);
    return GetTickCount64() - arrivedMs_;
  }

 private:
  std::mutex mutex_;
  std::vector<uint8_t> bytes_;
  uint64_t sequence_ = 0;
  ULONGLONG arrivedMs_ = GetTickCount64();
};

namespace {

// A device that sends nothing for this long has no picture until it sends again.
constexpr ULONGLONG kStallMs = 1000;

// The connection's geometry: RGB rows bottom-up for a positive height, as
// DirectShow states them; YUV rows always top-down.
std::optional<FrameGeometry> GeometryOfConnection(const AM_MEDIA_TYPE& type, double& rate) {
  const std::optional<PixelLayout> layout = LayoutOfFormatName(FormatNameOfSubtype(type.subtype));
  const BITMAPINFOHEADER* bitmap = nullptr;
  REFERENCE_TIME interval = 0;
  if (!layout || !ReadVideoInfo(type, bitmap, interval)) return std::nullopt;
  rate = RateOfInterval(interval);
  // Only RGB keeps the sign, which tells the row order: -480 stays -480 for RGB32 but becomes 480
  // for YUY2.
  const int32_t height = IsRgb(*layout) ? bitmap->biHeight : (bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight);
  const FrameGeometry geometry{*layout, bitmap->biWidth, height};
  // MJPG is compressed, so the check on an uncompressed layout is not applied to it; the next line
  // still refuses an empty picture.
  if (*layout != PixelLayout::Mjpg && !IsUsableGeometry(geometry)) return std::nullopt;
  if (geometry.width <= 0 || geometry.height == 0) return std::nullopt;
  return geometry;
}

}  // namespace

DeviceSource::DeviceSource(std::wstring deviceName, SourceMode mode)
    : name_(std::move(deviceName)), wanted_(std::move(mode)), grabbed_(std::make_unique<Grabbed>()) {}

// Stopping first ends the streaming that calls into `grabbed_`; then the grabber lets go of it,
// before the members are destroyed. Either pointer may be null when Open failed part way or was
// not called.
DeviceSource::~DeviceSource() {
  if (control_) control_->Stop();
  if (grabber_) grabber_->SetCallback(nullptr, 0);
}

// Returns false in every case, so Open can report and leave in one statement. `step` continues the
// sentence after the device's name: The device "X" cannot be opened (0x80004005).
bool DeviceSource::Fail(const wchar_t* step, HRESULT result, std::wstring& error) {
  wchar_t code[16];
  std::swprintf(code, 16, L"0x%08lx", static_cast<unsigned long>(result));
  error = L"The device \"" + name_ + L"\" " + step + L" (" + code + L").";
  return false;
}

// The order matters: the mode is set on the pin before it is connected, the geometry is read once
// it is, and the callback is in place before the graph runs. On failure `error` holds words for
// the user.
bool DeviceSource::Open(std::wstring& error) {
  dshow::ComPtr<IBaseFilter> device;
  for (VideoDevice& entry : ListVideoDevices()) {
    if (entry.friendlyName != name_) continue;
    const HRESULT bound = entry.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, device.PutVoid());
    if (FAILED(bound)) return Fail(L"cannot be opened", bound, error);
    // A non-zero number marks one of the application's own cameras, which Read then watches for
    // being fed. Other devices leave `ownCamera_` null.
    if (const int camera = CameraNumberOfDevice(entry)) {
      ownCamera_ = std::make_unique<OwnCameraWatch>(camera);
    }
    break;
  }
  if (!device) {
    error = L"The device \"" + name_ + L"\" is not connected.";
    return false;
  }
  dshow::ComPtr<IPin> capturePin = FindFirstPin(device.Get(), PINDIR_OUTPUT);
  if (!capturePin) return Fail(L"has no capture pin", E_FAIL, error);

  // The mode asked for, else the pin's own when it can be decoded, else
  // the first mode that can.
  const std::vector<DeviceModeType> modes = ReadDeviceModes(capturePin.Get());
  const DeviceModeType* chosen = nullptr;
  for (const DeviceModeType& entry : modes) {
    if (!wanted_.Empty() && entry.mode == wanted_) chosen = &entry;
  }
  dshow::ComPtr<IAMStreamConfig> config;
  capturePin->QueryInterface(IID_IAMStreamConfig, config.PutVoid());
  // A wanted mode that the device does not list also ends up here, without an error. If the pin's
  // present format can be decoded, `chosen` stays null and SetFormat is not called.
  if (chosen == nullptr && config) {
    AM_MEDIA_TYPE* current = nullptr;
    double unusedRate = 0;
    const bool decodable = SUCCEEDED(config->GetFormat(&current)) && current != nullptr &&
                           GeometryOfConnection(*current, unusedRate).has_value();
    if (current != nullptr) dshow::DeleteMediaType(current);
    if (!decodable && !modes.empty()) chosen = &modes.front();
  }
  if (chosen != nullptr && config) {
    // A shallow copy, because SetFormat takes a non-const pointer. Its format block still belongs
    // to `chosen`, so it must not be freed here.
    AM_MEDIA_TYPE type = chosen->type;
    const HRESULT set = config->SetFormat(&type);
    if (FAILED(set)) return Fail(L"refused the mode", set, error);
  }

  dshow::ComPtr<IBaseFilter> grabberFilter, renderer;
  dshow::ComPtr<IMediaFilter> clockless;
  HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    graph_.PutVoid());
  if (FAILED(result)) return Fail(L"has no filter graph to run in", result, error);
  if (FAILED(result = CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       grabberFilter.PutVoid())) ||
      FAILED(result = grabberFilter->QueryInterface(IID_ISampleGrabber, grabber_.PutVoid())) ||
      FAILED(result = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       renderer.PutVoid()))) {
    return Fail(L"has no sample grabber to deliver into", result, error);
  }
  AM_MEDIA_TYPE anyVideo = {};
  anyVideo.majortype = MEDIATYPE_Video;
  // Left at zero, the subtype lets the grabber accept whichever video format the device connects
  // with. With a chosen mode it holds the connection to that format.
  if (chosen != nullptr) anyVideo.subtype = chosen->type.subtype;
  dshow::ComPtr<IPin> grabberIn, grabberOut, rendererIn;
  if (FAILED(result = grabber_->SetMediaType(&anyVideo)) || FAILED(result = grabber_->SetBufferSamples(FALSE)) ||
      FAILED(result = graph_->AddFilter(device.Get(), L"Device")) ||
      FAILED(result = graph_->AddFilter(grabberFilter.Get(), L"Grabber")) ||
      FAILED(result = graph_->AddFilter(renderer.Get(), L"Renderer"))) {
    return Fail(L"cannot be put into a graph", result, error);
  }
  grabberIn = FindFirstPin(grabberFilter.Get(), PINDIR_INPUT);
  grabberOut = FindFirstPin(grabberFilter.Get(), PINDIR_OUTPUT);
  rendererIn = FindFirstPin(renderer.Get(), PINDIR_INPUT);
  if (!grabberIn || !grabberOut || !rendererIn) return Fail(L"cannot be connected", E_FAIL, error);
  // ConnectDirect puts no converter in between, so samples arrive in the device's own format.
  // Connect, on the far side of the grabber, may add filters without changing what the callback
  // sees.
  if (FAILED(result = graph_->ConnectDirect(capturePin.Get(), grabberIn.Get(), nullptr)) ||
      FAILED(result = graph_->Connect(grabberOut.Get(), rendererIn.Get()))) {
    return Fail(L"cannot be connected in a mode the application reads", result, error);
  }
  dshow::CMediaType connected;
  if (FAILED(result = grabber_->GetConnectedMediaType(&connected))) return Fail(L"states no type", result, error);
  // Read from the connection rather than from the mode asked for, since without a chosen mode the
  // type is settled only on connecting.
  const std::optional<FrameGeometry> geometry = GeometryOfConnection(connected, rate_);
  if (!geometry) return Fail(L"sends a format the application cannot read", E_FAIL, error);
  connected_ = {FormatNameOfSubtype(connected.subtype), geometry->width,
                geometry->height < 0 ? -geometry->height : geometry->height, rate_};
  decoder_.emplace(*geometry);

  // The 0 selects SampleCB, which gets the sample itself, over BufferCB.
  if (FAILED(result = grabber_->SetCallback(grabbed_.get(), 0)) ||
      FAILED(result = graph_->QueryInterface(IID_IMediaFilter, clockless.PutVoid())) ||
      FAILED(result = clockless->SetSyncSource(nullptr)) ||
      FAILED(result = graph_->QueryInterface(IID_IMediaEvent, events_.PutVoid())) ||
      FAILED(result = graph_->QueryInterface(IID_IMediaControl, control_.PutVoid()))) {
    return Fail(L"cannot be controlled", result, error);
  }
  // Run may return S_FALSE while the graph is still starting. That passes as success, and Read
  // reports no picture until the first sample comes.
  if (FAILED(result = control_->Run())) {
    return Fail(L"could not be started; another app may be using it", result, error);
  }
  return true;
}

// Empties the event queue without waiting (timeout 0). One ending event is enough, whatever
// follows it, and the parameters of each event are freed as GetEvent requires. Before Open has got
// `events_`, the answer is false.
bool DeviceSource::EndedByEvent() {
  long code = 0;
  LONG_PTR first = 0, second = 0;
  bool ended = false;
  while (events_ && events_->GetEvent(&code, &first, &second, 0) == S_OK) {
    // EC_DEVICE_LOST says 0 for a device removed, 1 for one that came back.
    ended = ended || code == EC_ERRORABORT || code == EC_COMPLETE || code == EC_STREAM_ERROR_STOPPED ||
            (code == EC_DEVICE_LOST && second == 0);
    events_->FreeEventParams(code, first, second);
  }
  return ended;
}

bool DeviceSource::OwnCameraUnfed() {
  return ownCamera_ && !ownCamera_->Fed();
}

// The checks run from the most final to the least: a lost device, then an own camera that nothing
// feeds, whose samples are not looked at, then the samples themselves. Without a new sample the
// frame stays as it is and still counts as a picture until the stall limit.
SourceReading DeviceSource::Read(VideoFrame& frame) {
  if (EndedByEvent()) {
    return {SourceSignal::Lost, L"The device \"" + name_ + L"\" has stopped: it was unplugged or another app took it."};
  }
  if (OwnCameraUnfed()) {
    return {SourceSignal::NoPicture, L"The device \"" + name_ + L"\" has no live picture: nothing feeds it."};
  }
  if (grabbed_->TakeNewer(takenSequence_, sample_)) {
    // YUY2 and NV12 go on as they came (the camera converts once, for
    // its clients); the rest becomes RGB32 here.
    if (decoder_ && (decoder_->TakeAsItIs(sample_, frame) || decoder_->Decode(sample_.data(), sample_.size(), frame))) {
      frame.sequence = takenSequence_;
      decodedSequence_ = takenSequence_;
    }
  }
  // The frame must be the one filled last, so its number has to match. If sample 7 was decoded and
  // 8 fails, `takenSequence_` is 8 while the other two stay 7: sample 8 is not tried again, and
  // the reading remains a picture as long as samples keep arriving.
  if (grabbed_->MsSinceLastSample() > kStallMs || frame.sequence != decodedSequence_ || decodedSequence_ == 0) {
    return {SourceSignal::NoPicture, L"The device \"" + name_ + L"\" sends no pictures."};
  }
  return {SourceSignal::Picture, L""};
}

}  // namespace producer_app
