// What quorvia-setup does for one architecture of the cameras: where the DLL
// and probe sit in the unpacked folder, which regsvr32 registers them,
// which registry view holds each camera's registration (its file, name and
// picture), and whether that architecture's device enumerator lists them.
// Cameras are numbered 1 to 8 (exchange/camera_identity.h).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/setup/child_process.h"

struct CameraArchitecture {
  const wchar_t* name;      // "x64" or "x86": also the folder beside the tool
  std::wstring regsvr32;    // that architecture's regsvr32.exe
  REGSAM registryView;      // KEY_WOW64_64KEY or KEY_WOW64_32KEY
  std::wstring folder;      // the unpacked folder's x64\ or x86\, with a trailing "\"

  std::wstring CameraDll() const { return folder + L"ZelkoraVirtualCameraFilter.dll"; }
  std::wstring Probe() const { return folder + L"probe.exe"; }
};

// The architectures this Windows runs: x64 and x86 on a 64-bit system, x86
// alone on a 32-bit one. `root` is the tool's folder, with a trailing "\".
int ArchitecturesOf(const std::wstring& root, CameraArchitecture (&out)[2]);

// The InprocServer32 path registered for camera `camera` in that view, if
// any; empty for a ghost (a device entry without it, or no path).
std::optional<std::wstring> RegisteredPath(const CameraArchitecture& arch, int camera = 1);

// The friendly name the camera's device entry holds in that view; its
// default name when there is none.
std::wstring RegisteredName(const CameraArchitecture& arch, int camera);

// The owner's picture registered for the camera in that view; empty for
// the built-in notice.
std::wstring RegisteredPicture(const CameraArchitecture& arch, int camera);

// Stores the picture's path in the camera's class key in that view, or
// removes it (empty: the built-in notice). True when done.
bool WritePicture(const CameraArchitecture& arch, int camera, const std::wstring& path);

// True when a file is at the path.
bool FileExists(const std::wstring& path);

// True when the process may write the machine's class registrations.
bool CanWriteMachineClasses();

// How long setup lets a helper program (regsvr32, probe.exe) run before it
// stops it: 60 seconds unless the environment says otherwise.
DWORD ChildTimeoutSeconds();

// Runs that architecture's regsvr32 silently on the DLL (unregistering with
// `unregister`; with `installOptions`, regsvr32 /i and that command line
// for DllInstall), stopped at the time-out.
ChildRun RunRegsvr32(const CameraArchitecture& arch, const std::wstring& dll, bool unregister,
                     const std::wstring& installOptions = std::wstring());

// What that architecture's probe says of the cameras among the video input
// devices (each found by its class), or why it could not say.
struct DeviceListCheck {
  enum class Outcome {
    kListed,          // every camera asked about is listed
    kNotListed,       // the probe ran, some camera is missing; detail is its exit code
    kProbeMissing,    // no probe.exe in the architecture's folder
    kProbeNotStarted, // detail is the Win32 error that starting it gave
    kProbeTimedOut,   // it did not finish in time and was stopped
  };
  Outcome outcome;
  DWORD detail = 0;
  bool listed[8] = {};  // per camera number - 1, when the probe ran
};
DeviceListCheck CheckDeviceList(const CameraArchitecture& arch, const std::vector<int>& cameras = {1});

// Every camera's class key and video-input-device entry (HKLM-relative),
// as they lie in each registry view.
std::vector<std::wstring> RegistrationKeyPaths();

// Deletes every camera's class key and video-input-device entry in that
// view, whatever they point at. True when none is left.
bool RemoveRegistrationKeys(const CameraArchitecture& arch);
