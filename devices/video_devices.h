// The system's video input devices, as capture applications list them
// (the application's source list, the probe, and tests that check
// registration).
#pragma once

#include <dshow.h>

#include <string>
#include <vector>

#include "dshow/com_ptr.h"

struct VideoDevice {
  std::wstring friendlyName;
  std::wstring clsid;
  dshow::ComPtr<IMoniker> moniker;
};

std::vector<VideoDevice> ListVideoDevices();

// The device's filter, or null with a message printed when no device of
// that name is registered or it cannot be created.
dshow::ComPtr<IBaseFilter> OpenVideoDevice(const std::wstring& name);
