/*
 * Collects the lists the user picks a source from, asking the system afresh at each call and
 * keeping nothing between calls. Monitors and windows come through enumeration callbacks, which
 * receive their collecting object as the LPARAM and return TRUE throughout, so that an entry left
 * out never ends the enumeration. Devices are matched to this project's cameras by class id.
 */
#include "producer_app/sources/source_lists.h"

#include <windows.h>

#include "exchange/camera_identity.h"
#include "producer_app/sources/device_modes.h"
#include "devices/video_devices.h"

namespace producer_app {
namespace {

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM context) {
  auto& monitors = *reinterpret_cast<std::vector<MonitorEntry>*>(context);
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  // The number stays 0 here, because a primary monitor found later still shifts the entries;
  // ListMonitors numbers them at the end.
  MonitorEntry entry{0, info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                     info.rcMonitor.bottom - info.rcMonitor.top};
  // The primary monitor is number 1; the others follow in the system's order.
  if (info.dwFlags & MONITORINFOF_PRIMARY) {
    monitors.insert(monitors.begin(), entry);
  } else {
    monitors.push_back(entry);
  }
  return TRUE;
}

struct WindowSearch {
  const wchar_t* leaveOutClass;
  std::vector<std::wstring> titles;
};

BOOL CALLBACK AddWindow(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<WindowSearch*>(context);
  // A window with an owner, such as a dialog, is left out: its owner stands for the program.
  if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  wchar_t title[256];
  const int length = GetWindowTextW(window, title, 256);
  // Zero means no title or a failed call. A title longer than 255 characters arrives cut to that
  // length.
  if (length <= 0) return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId()) return TRUE;
  wchar_t type[64];
  if (search.leaveOutClass != nullptr && GetClassNameW(window, type, 64) > 0 &&
      lstrcmpW(type, search.leaveOutClass) == 0) {
    return TRUE;
  }
  search.titles.emplace_back(title, static_cast<size_t>(length));
  return TRUE;
}

}  // namespace

int CameraNumberOfDevice(const VideoDevice& device) {
  CLSID clsid;
  // A missing or malformed class id counts as an ordinary device, not as an error.
  if (device.clsid.empty() || FAILED(CLSIDFromString(device.clsid.c_str(), &clsid))) return 0;
  return CameraNumberOfClass(clsid);
}

int CameraNumberOfDeviceName(const std::wstring& deviceName) {
  for (const VideoDevice& device : ListVideoDevices()) {
    // When several devices share a name, the first one listed decides.
    if (device.friendlyName == deviceName) return CameraNumberOfDevice(device);
  }
  return 0;
}

std::vector<std::wstring> ListDeviceNames(int fedCamera) {
  std::vector<std::wstring> names;
  for (const VideoDevice& device : ListVideoDevices()) {
    // The test for 0 is needed: ordinary devices have number 0 too, so without it a `fedCamera` of
    // 0 would drop them all.
    if (fedCamera != 0 && CameraNumberOfDevice(device) == fedCamera) continue;
    names.push_back(device.friendlyName);
  }
  return names;
}

std::vector<MonitorEntry> ListMonitors() {
  std::vector<MonitorEntry> monitors;
  EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  // If the system lists A, B, C and B is primary, the vector holds B, A, C, numbered 1, 2, 3.
  for (size_t i = 0; i < monitors.size(); ++i) monitors[i].number = static_cast<int>(i) + 1;
  return monitors;
}

std::vector<std::wstring> ListWindowTitles(const wchar_t* leaveOutClass) {
  WindowSearch search{leaveOutClass, {}};
  EnumWindows(&AddWindow, reinterpret_cast<LPARAM>(&search));
  return search.titles;
}

}  // namespace producer_app
