// What the user may choose from: the video input devices (but the camera
// the application feeds), the monitors, the top-level windows, and a
// device's modes.
//
// Threads: any thread with COM initialised (the device lists use the
// system's device enumerator).
#pragma once

#include <string>
#include <vector>

#include "producer_app/sources/source_choice.h"
#include "producer_app/sources/source_mode.h"
#include "devices/video_devices.h"

namespace producer_app {

// This project's camera number (1 to 8) of a listed device; 0 for any
// other device.
int CameraNumberOfDevice(const VideoDevice& device);

// The same for the listed device of this name; 0 when it is none of this
// project's cameras or is not listed.
int CameraNumberOfDeviceName(const std::wstring& deviceName);

// Names of the video input devices, in the enumerator's order, leaving out
// camera `fedCamera` of this project (1 to 8; 0 leaves out none).
std::vector<std::wstring> ListDeviceNames(int fedCamera);

// The device's distinct modes, as its capture pin's stream configuration
// states them; empty when there is no such device or it states none.
std::vector<SourceMode> ListDeviceModes(const std::wstring& deviceName);

struct MonitorEntry {
  int number;       // 1 is the primary monitor, the others follow in the system's order
  int left, top;    // on the virtual screen
  int width, height;
};
std::vector<MonitorEntry> ListMonitors();

// Titles of the visible top-level windows that have one, but this
// process's own and, when `leaveOutClass` is given, every window of that
// class (each instance's main window).
std::vector<std::wstring> ListWindowTitles(const wchar_t* leaveOutClass = nullptr);

}  // namespace producer_app
