// What quorvia-setup does for the Media Foundation cameras (Windows 11,
// build 22000 and later): after the x64 DLL is registered (which writes
// each installed camera's source class), checks that the Frame Server
// (LOCAL SERVICE) may read the DLL's folder, then creates one virtual
// camera per installed camera through MFCreateVirtualCamera, found at run
// time in mfsensorgroup.dll, under the camera's name and its own source
// class, for all users with a system lifetime, in Media Foundation's camera
// category only, and starts each; the symbolic link a started camera
// carries shows that it exists, and setup keeps it and the name it was made
// with (HKLM\Software\Quorvia Camera) for status and removal. Uninstall
// removes the cameras before anything else. Where the function is missing
// (Windows 10, Wine) each step says "needs Windows 11" and counts as done:
// DirectShow apps are served as before.
//
// Threads: the tool's one thread; initialises COM for its own calls.
#pragma once

#include <string>

#include "tools/setup/camera_install.h"
#include "tools/setup/install_request.h"

// Camera k's source class (HKLM-relative, in each registry view), and where
// setup keeps the symbolic links of the cameras it made (64-bit view).
std::wstring SourceClassKey(int camera);
inline constexpr wchar_t kSetupRecordKey[] = L"Software\\Quorvia Camera";

struct MediaFoundationCameraResult {
  bool ok;            // false: something is wrong, and `line` says what
  std::wstring line;  // what to print (a line per camera), without the last line end
};

// `arch` is the architecture the Frame Server loads (x64 on 64-bit Windows).
// Makes (or starts again) a camera for each of the request's cameras. A
// failure removes every camera this run made, so that nothing is left to
// undo but the registry.
MediaFoundationCameraResult InstallMediaFoundationCameras(const CameraArchitecture& arch, const InstallRequest& request);
// Removes each camera from `first` on that setup made (camera 1's in any
// case) and setup's record of it, stopping at the first Remove that fails;
// the source classes stay, for the DLL's unregistration to remove after
// them. A Remove that fails while setup has no record of that camera is no
// failure. Install removes the cameras above those it installs so, before
// their classes go; without the function that says nothing.
MediaFoundationCameraResult RemoveMediaFoundationCameras(const CameraArchitecture& arch, int first = kFirstCamera);
// Removes what is left of every camera's source class in both registry views.
MediaFoundationCameraResult RemoveSourceClass();
// Whether each registered camera's Media Foundation camera exists: opened
// again and started, its symbolic link is the one install recorded. Never
// makes a camera install did not.
MediaFoundationCameraResult MediaFoundationCameraStatus(const CameraArchitecture& arch);
