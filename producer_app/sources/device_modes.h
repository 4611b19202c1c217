// A video device's modes as its capture pin's stream configuration states
// them, and the pin's media types that give them.
//
// Threads: any thread with COM initialised.
#pragma once

#include <dshow.h>

#include <string>
#include <vector>

#include "dshow/com_ptr.h"
#include "dshow/media_type.h"
#include "producer_app/sources/source_mode.h"

namespace producer_app {

struct DeviceModeType {
  SourceMode mode;
  dshow::CMediaType type;  // the capability's type, as SetFormat takes it
};

// The pin's capabilities that the application can decode, in the pin's
// order, without repeats.
std::vector<DeviceModeType> ReadDeviceModes(IPin* capturePin);

// The filter's first pin of this direction (a device's capture pin is its
// first output pin), or null.
dshow::ComPtr<IPin> FindFirstPin(IBaseFilter* filter, PIN_DIRECTION wanted);

// The bitmap header and frame interval of a VIDEOINFOHEADER type (or its
// second form); false for any other format block or one too short.
bool ReadVideoInfo(const AM_MEDIA_TYPE& type, const BITMAPINFOHEADER*& bitmap, REFERENCE_TIME& interval);

// Frames a second for a frame interval in 100-ns units, to a hundredth;
// 0 for none.
double RateOfInterval(REFERENCE_TIME interval);

// "YUY2", "MJPG", "RGB24", "RGB32", ... for a video subtype; empty for one
// the application cannot decode.
std::wstring FormatNameOfSubtype(const GUID& subtype);

}  // namespace producer_app
