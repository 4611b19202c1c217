/*
 * Finds a registered camera, optionally fixes its format, runs it in a capture graph and turns
 * samples into pictures that tests can compare. The constructor settles everything once: filter,
 * then mode, then graph, then run. A failure at any step leaves the object built but not ok, and
 * the sampling methods then return zero or false. They share the graph's sample store and clear it
 * first, so each call discards what earlier ones left.
 */
#include "tests/producer_app/camera_client.h"

#include <dvdmedia.h>

#include <algorithm>
#include <cstdlib>

#include "dshow/media_type.h"
#include "exchange/camera_identity.h"
#include "exchange/pixel_format.h"
#include "stream/placeholder_frame.h"
#include "pictures/frame_layouts.h"
#include "devices/video_devices.h"

dshow::ComPtr<IBaseFilter> OpenListedCamera(int number) {
  wchar_t clsid[39] = {};
  StringFromGUID2(CameraIdentityOf(number).clsid, clsid, 39);
  for (VideoDevice& device : ListVideoDevices()) {
    if (device.clsid != clsid) continue;
    dshow::ComPtr<IBaseFilter> filter;
    // The result is not checked: the first match ends the search, and the caller tests the
    // pointer.
    device.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
    return filter;
  }
  return {};
}

namespace {

// Sets the pin's format to the capability of this subtype and size.
bool SetClientMode(IBaseFilter* filter, const ClientMode& mode) {
  dshow::ComPtr<IPin> pin = FindPin(filter, PINDIR_OUTPUT);
  dshow::ComPtr<IAMStreamConfig> config;
  int count = 0, size = 0;
  // GetStreamCaps fills a buffer of the size reported here, so any size but the struct's is
  // refused before the loop passes it one.
  if (!pin || FAILED(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid())) ||
      FAILED(config->GetNumberOfCapabilities(&count, &size)) || size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    if (FAILED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps))) || type == nullptr) continue;
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    // The format type is tested before info is read, since another format block may not be a
    // VIDEOINFOHEADER. The height's sign is ignored, so 480 matches both 480 and -480.
    const bool wanted = type->subtype == mode.subtype && type->formattype == FORMAT_VideoInfo &&
                        info->bmiHeader.biWidth == mode.width && std::abs(info->bmiHeader.biHeight) == mode.height;
    const bool set = wanted && SUCCEEDED(config->SetFormat(type));
    // Each type handed out is the caller's to free, whether or not it was set.
    dshow::DeleteMediaType(type);
    if (set) return true;
  }
  return false;
}

}  // namespace

CameraClient::CameraClient(int camera, const ClientMode* mode) : filter_(OpenListedCamera(camera)) {
  if (!filter_) return;
  // Without a mode modeSet_ stays true; a refused mode still gets a graph, but it is never run.
  if (mode != nullptr) modeSet_ = SetClientMode(filter_.Get(), *mode);
  graph_ = std::make_unique<CaptureGraph>(filter_.Get());
  running_ = modeSet_ && graph_->result() == S_OK && SUCCEEDED(graph_->control()->Run());
}

CameraClient::~CameraClient() {
  if (running_) graph_->control()->Stop();
}

size_t CameraClient::SamplesOver(unsigned ms) {
  if (!ok()) return 0;
  graph_->Clear();
  Sleep(ms);
  return graph_->Samples().size();
}

bool CameraClient::Latest(ClientPicture& picture, unsigned timeoutMs) {
  if (!ok()) return false;
  graph_->Clear();
  if (!graph_->WaitForSamples(2, timeoutMs)) return false;
  AM_MEDIA_TYPE type = graph_->ConnectedType();
  bool decoded = false;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const BITMAPINFOHEADER& bitmap = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    const PixelFormatEntry* entry = FindPixelFormatBySubtype(type.subtype);
    const FrameFormat* format = entry ? FrameFormatForCode(entry->formatCode) : nullptr;
    picture.bytes = graph_->LastSampleBytes();
    picture.width = bitmap.biWidth;
    // Size and raw bytes are filled in even when decoding then fails.
    picture.height = bitmap.biHeight < 0 ? -bitmap.biHeight : bitmap.biHeight;
    // DecodeFrame reads a positive height as bottom-up RGB, as the type says.
    decoded = format != nullptr && DecodeFrame(*format, bitmap.biWidth, bitmap.biHeight, picture.bytes.data(),
                                               picture.bytes.size(), picture.rgba);
  }
  dshow::FreeMediaType(type);
  return decoded;
}

bool CameraClient::ShowsTheNotice() {
  ClientPicture picture;
  if (!Latest(picture, 3000)) return false;
  const std::vector<uint8_t>& notice = CurrentPlaceholderFrame()->pixels;
  if (picture.bytes == notice) return true;
  // A top-down connection holds the same rows the other way round.
  const size_t row = size_t(picture.width) * 4;
  // Equal sizes keep the reversed walk inside the sample, and a zero row would never advance the
  // loop. At offset 0 the notice's first row meets the sample's last.
  if (picture.bytes.size() != notice.size() || row == 0) return false;
  for (size_t offset = 0; offset < notice.size(); offset += row) {
    if (!std::equal(notice.begin() + offset, notice.begin() + offset + row,
                    picture.bytes.end() - offset - row)) {
      return false;
    }
  }
  return true;
}
