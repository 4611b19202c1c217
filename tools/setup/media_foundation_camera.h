// What quorvia-setup does for the Media Foundation cameras (Windows 11,
// build 22000 and later): after the x64 DLL is registered (which writes
// each installed camera's source class), checks that the Frame Server
// (LOCAL SERVICE) may read the DLL's folder, then creates one virtual
// camera per installed camera through MFCreateVirtualCamera, found at run
// time in mfsensorgroup.dll, under the camera's name and its own source
// class, for all users with a system lifetime, in Media Foundation's camera
// category only, and starts each; the symbolic link a started camera
// carries shows that it exists, and setup keeps it and the name it was made
// with (HKLM\Software\Quorvia Camera) for status and removal: a camera is
// keyed off its name as well as its source class, so a renamed camera is a
// new one, and the old one is removed. Uninstall removes the cameras before
// anything else. Where the function is missing
// (Windows 10, Wine) each step says "needs Windows 11" and counts as done:
// DirectShow apps are served as before.
//
// Threads: the tool's one thread; initialises COM for its own calls.
#pragma once

#include <string>
#include <vector>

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

// What one run of setup did to the Media Foundation cameras, so that a
// failed install undoes exactly that: the cameras it made (none of them
// there before) and those it removed (each there before), by number and
// the name each was made with (and, for one it made, its link).
struct CameraChange {
  int camera;
  std::wstring name;
  std::wstring link;
};
struct CameraJournal {
  std::vector<CameraChange> made;
  std::vector<CameraChange> removed;
  bool empty() const { return made.empty() && removed.empty(); }
};

// The name each camera's Media Foundation camera was made with (index
// camera - 1): as recorded, else as registered now. Taken before an
// install changes the names.
std::vector<std::wstring> MadeCameraNames(const CameraArchitecture& arch);

// `arch` is the architecture the Frame Server loads (x64 on 64-bit Windows).
// Makes (or starts again) a camera for each of the request's cameras, under
// its name; a camera renamed since `previousNames` has its old camera
// removed once the new one is there. Whatever it makes or removes goes into
// `journal`; a failure stops at once and leaves the undoing to the caller.
MediaFoundationCameraResult InstallMediaFoundationCameras(const CameraArchitecture& arch, const InstallRequest& request,
                                                          const std::vector<std::wstring>& previousNames,
                                                          CameraJournal& journal);
// Removes each camera from `first` on that setup made (camera 1's in any
// case) and setup's record of it, stopping at the first Remove that fails;
// the source classes stay, for the DLL's unregistration to remove after
// them. A Remove that fails while setup has no record of that camera is no
// failure. Install removes the cameras above those it installs so, before
// their classes go, noting in `journal` each that was there; without the
// function that says nothing.
MediaFoundationCameraResult RemoveMediaFoundationCameras(const CameraArchitecture& arch, int first = kFirstCamera,
                                                         CameraJournal* journal = nullptr);
// A failed install's undoing, in two steps around the registry's: first
// the cameras the run made go (while their source classes are there), then,
// with the registry as it was, the cameras it removed are made again under
// their names and recorded. Lines only for what they do. The cameras that
// could not be removed go into `stayed`, for RecordLeftBehindCameras once
// the registry is as it was.
MediaFoundationCameraResult RemoveMadeCameras(const CameraJournal& journal, std::vector<CameraChange>& stayed);
MediaFoundationCameraResult RemakeRemovedCameras(const CameraJournal& journal);
// Records each camera a failed install made and could not remove, as left
// behind, so that status shows it and uninstall removes it; a line for each.
MediaFoundationCameraResult RecordLeftBehindCameras(const std::vector<CameraChange>& stayed);
// Removes what is left of every camera's source class in both registry views.
MediaFoundationCameraResult RemoveSourceClass();
// Whether each registered camera's Media Foundation camera exists: opened
// by the name it was made with, it carries the symbolic link install
// recorded. Never creates nor starts a camera.
MediaFoundationCameraResult MediaFoundationCameraStatus(const CameraArchitecture& arch);
