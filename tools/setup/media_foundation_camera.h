// What quorvia-setup does for the Media Foundation camera (Windows 11,
// build 22000 and later): after the x64 DLL is registered (which writes the
// source's class), checks that the Frame Server (LOCAL SERVICE) may read
// the DLL's folder, then creates the virtual camera through
// MFCreateVirtualCamera, found at run time in mfsensorgroup.dll, for all
// users with a system lifetime, in Media Foundation's camera category only,
// and starts it; the symbolic link the started camera carries shows that
// it exists, and setup keeps it (HKLM\Software\Quorvia Camera) for status.
// Uninstall removes the camera before anything else. Where the function is
// missing (Windows 10, Wine) each step says "needs Windows 11" and counts
// as done: DirectShow apps are served as before.
//
// Threads: the tool's one thread; initialises COM for its own calls.
#pragma once

#include <string>

#include "tools/setup/camera_install.h"

// The source's class (HKLM-relative, in each registry view), and where
// setup keeps the symbolic link of the camera it made (64-bit view).
inline constexpr wchar_t kSourceClassKey[] = L"Software\\Classes\\CLSID\\{F4959070-C4EC-4420-831E-209A267E13C7}";
inline constexpr wchar_t kSetupRecordKey[] = L"Software\\Quorvia Camera";

struct MediaFoundationCameraResult {
  bool ok;            // false: something is wrong, and `line` says what
  std::wstring line;  // what to print, without the last line end
  bool created = false;  // install made (or started again) the camera
};

// `arch` is the architecture the Frame Server loads (x64 on 64-bit Windows).
MediaFoundationCameraResult InstallMediaFoundationCamera(const CameraArchitecture& arch);
// Removes the camera (Remove) and setup's record of it; the source's
// class stays, for the DLL's unregistration to remove after it. A Remove
// that fails while setup has no record of a camera is no failure.
MediaFoundationCameraResult RemoveMediaFoundationCamera();
// Removes what is left of the source's class in both registry views.
MediaFoundationCameraResult RemoveSourceClass();
// Whether the camera exists: opened again and started, its symbolic link
// is the one install recorded. Never makes a camera install did not.
MediaFoundationCameraResult MediaFoundationCameraStatus(const CameraArchitecture& arch);
