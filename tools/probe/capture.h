// Captures frames from a video input device through a real graph: the
// capture graph builder connects the device's capture pin to a sample
// grabber and a null renderer, with no clock, so frames arrive at the
// device's own pace.
#pragma once

#include <dshow.h>

#include <cstdint>
#include <vector>

#include "dshow/media_type.h"

struct CapturedFrame {
  REFERENCE_TIME start = 0, stop = 0;
  DWORD arrivedMs = 0;  // GetTickCount when the grabber saw it
  std::vector<uint8_t> bytes;
};

struct Capture {
  HRESULT result = E_FAIL;
  const char* failedStep = "";
  dshow::CMediaType type;  // the connection's type
  std::vector<CapturedFrame> frames;
};

// Waits at most timeoutMs for `count` frames.
void CaptureFrames(IBaseFilter* device, int count, DWORD timeoutMs, Capture& capture);
