// The mode a probe user asks for (--size, --fps, --format), chosen the way
// common capture clients choose one: the first capability of that format
// and size, or else of that format (or the first capability) with its
// sizes changed, the rate set in AvgTimePerFrame, and biSizeImage left as
// the capability had it; installed with SetFormat before any connection.
//
// Threads: the caller's, in a COM apartment.
#pragma once

#include <dshow.h>

#include <string>

struct ModeRequest {
  long width = 0, height = 0;  // 0: any size
  double fps = 0;              // 0: the capability's rate
  std::string format;          // empty: any format
  bool empty() const { return width == 0 && fps == 0 && format.empty(); }
};

// Parses "WxH"; false for anything else.
bool ParseSize(const std::string& text, long& width, long& height);

// S_OK when the device took the request; otherwise the failure, with what
// failed in `failedStep`.
HRESULT RequestMode(IBaseFilter* device, const ModeRequest& request, const char*& failedStep);
