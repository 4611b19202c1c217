// What quorvia-setup does for the Media Foundation camera (Windows 11,
// build 22000 and later): after the x64 DLL is registered (which writes the
// source's class), checks that the Frame Server (LOCAL SERVICE) may read
// the DLL's folder, then creates the virtual camera through
// MFCreateVirtualCamera, found at run time in mfsensorgroup.dll, for all
// users with a system lifetime, and starts it; uninstall removes it and the
// source's class. Where the function is missing (Windows 10, Wine) each
// step says "needs Windows 11" and counts as done: DirectShow apps are
// served as before.
//
// Threads: the tool's one thread; initialises COM for its own calls.
#pragma once

#include <string>

#include "tools/setup/camera_install.h"

struct MediaFoundationCameraResult {
  bool ok;            // false: something is wrong, and `line` says what
  std::wstring line;  // one line for the console, without the line end
};

// `arch` is the architecture the Frame Server loads (x64 on 64-bit Windows).
MediaFoundationCameraResult InstallMediaFoundationCamera(const CameraArchitecture& arch);
// Removes the camera and the source's class from both registry views.
MediaFoundationCameraResult UninstallMediaFoundationCamera();
MediaFoundationCameraResult MediaFoundationCameraStatus(const CameraArchitecture& arch);
