// What quorvia-setup does for one architecture of the camera: where its DLL
// and probe sit in the unpacked folder, which regsvr32 registers it, which
// registry view holds its registration, and whether that architecture's
// device enumerator lists the camera.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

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

// The InprocServer32 path registered for the camera in that view, if any.
std::optional<std::wstring> RegisteredPath(const CameraArchitecture& arch);

// True when a file is at the path.
bool FileExists(const std::wstring& path);

// True when the process may write the machine's class registrations.
bool CanWriteMachineClasses();

// Runs that architecture's regsvr32 silently on the DLL (unregistering with
// `unregister`); its exit code, or nothing when it could not be started.
std::optional<DWORD> RunRegsvr32(const CameraArchitecture& arch, const std::wstring& dll, bool unregister);

// Whether that architecture's probe lists "Quorvia Camera" among the video
// input devices; nothing when the probe is missing or could not be run.
std::optional<bool> DeviceListed(const CameraArchitecture& arch);

// Deletes the camera's class key and its video-input-device entry in that
// view, whatever they point at. True when none is left.
bool RemoveRegistrationKeys(const CameraArchitecture& arch);
