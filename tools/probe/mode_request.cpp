/*
 * Searches the device's capabilities for a type that fits the request, edits that type in place
 * and passes it to SetFormat. The search owns every type it is given and frees those it does not
 * keep. The failedStep text is set ahead of each stage, so an early return already names what
 * failed.
 */
#include "tools/probe/mode_request.h"

#include <cmath>
#include <cstdio>

#include "dshow/com_ptr.h"
#include "dshow/media_type.h"
#include "exchange/pixel_format.h"
#include "pictures/frame_layouts.h"

namespace {

// Refers into the type's own format block, so writing through it changes the type. HasVideoInfo
// must have accepted the type first.
BITMAPINFOHEADER& HeaderOf(AM_MEDIA_TYPE& type) {
  return reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
}

bool HasVideoInfo(const AM_MEDIA_TYPE& type) {
  return type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER) && type.pbFormat != nullptr;
}

// Owns the capability type a search keeps.
struct OwnedType {
  AM_MEDIA_TYPE* type = nullptr;
  ~OwnedType() { dshow::DeleteMediaType(type); }
  void Reset(AM_MEDIA_TYPE* other) {
    dshow::DeleteMediaType(type);
    type = other;
  }
};

}  // namespace

bool ParseSize(const std::string& text, long& width, long& height) {
  char rest = 0;
  // The trailing %c catches leftovers: "640x480" converts 2 items, "640x480p" converts 3 and is
  // refused. The outputs may have been written even when this returns false.
  return std::sscanf(text.c_str(), "%ldx%ld%c", &width, &height, &rest) == 2 && width > 0 && height > 0;
}

HRESULT RequestMode(IBaseFilter* device, const ModeRequest& request, const char*& failedStep) {
  failedStep = "finding the stream configuration";
  dshow::ComPtr<ICaptureGraphBuilder2> builder;
  dshow::ComPtr<IAMStreamConfig> config;
  HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                builder.PutVoid());
  if (SUCCEEDED(hr)) {
    hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device, IID_IAMStreamConfig,
                                config.PutVoid());
  }
  if (FAILED(hr)) return hr;

  GUID subtype = GUID_NULL;
  if (!request.format.empty()) {
    failedStep = "naming the format";
    const FrameFormat* format = FindFrameFormat(request.format);
    if (format == nullptr) return E_INVALIDARG;
    subtype = LookupPixelFormat(format->code).subtype;
  }
  failedStep = "reading the capabilities";
  int count = 0, size = 0;
  hr = config->GetNumberOfCapabilities(&count, &size);
  if (FAILED(hr)) return hr;
  if (size != int(sizeof(VIDEO_STREAM_CONFIG_CAPS))) return E_UNEXPECTED;
  OwnedType exact, ofFormat;
  for (int i = 0; i < count && exact.type == nullptr; ++i) {
    VIDEO_STREAM_CONFIG_CAPS caps;
    AM_MEDIA_TYPE* type = nullptr;
    // S_FALSE also counts as success but brings no type, hence the exact comparison.
    if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK) continue;
    OwnedType candidate;
    candidate.Reset(type);
    if (!HasVideoInfo(*type) || (subtype != GUID_NULL && type->subtype != subtype)) continue;
    const BITMAPINFOHEADER& header = HeaderOf(*type);
    // With no size asked for, the first type of the format counts as exact and ends the search.
    const bool sized = request.width == 0 || (header.biWidth == request.width && header.biHeight == request.height);
    OwnedType& keep = sized ? exact : ofFormat;
    // The swap leaves the candidate empty, so its destructor frees only types that were not kept.
    if (keep.type == nullptr) std::swap(keep.type, candidate.type);
  }
  AM_MEDIA_TYPE* chosen = exact.type != nullptr ? exact.type : ofFormat.type;
  failedStep = "finding a capability of that format";
  if (chosen == nullptr) return VFW_E_NO_ACCEPTABLE_TYPES;
  if (request.width != 0) {
    HeaderOf(*chosen).biWidth = request.width;
    HeaderOf(*chosen).biHeight = request.height;
  }
  if (request.fps > 0) {
    // Converts a rate to 100 ns units, rounded: 60 frames a second gives 166667.
    reinterpret_cast<VIDEOINFOHEADER*>(chosen->pbFormat)->AvgTimePerFrame = std::llround(1e7 / request.fps);
  }
  failedStep = "setting the format";
  return config->SetFormat(chosen);
}
