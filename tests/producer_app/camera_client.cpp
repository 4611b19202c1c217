#include "tests/producer_app/camera_client.h"

#include <dvdmedia.h>

#include "dshow/media_type.h"
#include "exchange/camera_identity.h"
#include "exchange/pixel_format.h"
#include "tools/common/frame_layouts.h"
#include "tools/common/video_devices.h"

dshow::ComPtr<IBaseFilter> OpenListedCamera(int number) {
  wchar_t clsid[39] = {};
  StringFromGUID2(CameraIdentityOf(number).clsid, clsid, 39);
  for (VideoDevice& device : ListVideoDevices()) {
    if (device.clsid != clsid) continue;
    dshow::ComPtr<IBaseFilter> filter;
    device.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
    return filter;
  }
  return {};
}

CameraClient::CameraClient(int camera) : filter_(OpenListedCamera(camera)) {
  if (!filter_) return;
  graph_ = std::make_unique<CaptureGraph>(filter_.Get());
  running_ = graph_->result() == S_OK && SUCCEEDED(graph_->control()->Run());
}

CameraClient::~CameraClient() {
  if (running_) graph_->control()->Stop();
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
    picture.height = bitmap.biHeight < 0 ? -bitmap.biHeight : bitmap.biHeight;
    // DecodeFrame reads a positive height as bottom-up RGB, as the type says.
    decoded = format != nullptr && DecodeFrame(*format, bitmap.biWidth, bitmap.biHeight, picture.bytes.data(),
                                               picture.bytes.size(), picture.rgba);
  }
  dshow::FreeMediaType(type);
  return decoded;
}
