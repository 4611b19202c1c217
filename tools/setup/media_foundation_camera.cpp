#include "tools/setup/media_foundation_camera.h"

#include <windows.h>
#include <mferror.h>

#include <vector>

#include "dshow/com_ptr.h"
#include "exchange/camera_identity.h"
#include "tools/setup/error_text.h"
#include "tools/setup/folder_access.h"
#include "tools/setup/virtual_camera_interface.h"
#include "tools/setup/virtual_camera_records.h"
#include "win32/com_apartment.h"
#include "win32/registry_key.h"

namespace {

constexpr wchar_t kNeedsWindows11[] =
    L"Media Foundation camera: needs Windows 11 (MFCreateVirtualCamera is not on this system); DirectShow apps "
    L"see their cameras as before";

// Camera 1's lines read as they always have; camera k's name it.
std::wstring Prefix(int camera) {
  return camera == 1 ? L"Media Foundation camera: " : L"Media Foundation camera " + std::to_wstring(camera) + L": ";
}

std::wstring SourceId(int camera) {
  wchar_t text[39] = {};
  StringFromGUID2(CameraIdentityOf(camera).sourceClsid, text, 39);
  return text;
}

std::wstring Joined(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const std::wstring& line : lines) text += (text.empty() ? L"" : L"\n") + line;
  return text;
}

std::wstring AppsList(const std::wstring& name) {
  return L"\"" + name + L"\" with \"Windows Virtual Camera\" added to its name";
}

// The function, or null before Windows 11. The library stays loaded for
// the tool's short life.
CreateVirtualCameraFunction FindCreateVirtualCamera() {
  HMODULE library = LoadLibraryExW(L"mfsensorgroup.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<CreateVirtualCameraFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "MFCreateVirtualCamera")));
}

// A failed call, as the user reads it. E_ACCESSDENIED is what Windows
// answers while its camera privacy settings keep apps from the camera.
std::wstring Failure(int camera, const wchar_t* call, HRESULT result) {
  std::wstring line = Prefix(camera) + call + L" failed with " + HresultText(result);
  if (result == E_ACCESSDENIED) {
    line += L" (access denied): Windows' camera privacy settings may keep apps from cameras. Open Settings > "
            L"Privacy & security > Camera (start ms-settings:privacy-webcam), turn on \"Camera access\" and \"Let "
            L"desktop apps access your camera\", then run quorvia-setup install again";
  }
  return line;
}

// Camera k's virtual camera as setup registers it; creating it again with
// the same arguments refers to the same camera.
HRESULT OpenVirtualCamera(CreateVirtualCameraFunction create, int camera, const std::wstring& name,
                          dshow::ComPtr<VirtualCamera>& opened) {
  return create(kSoftwareCameraSource, kLifetimeSystem, kAccessAllUsers, name.c_str(), SourceId(camera).c_str(),
                &kCategoryVideoCamera, 1, opened.Put());
}

// Starts the opened camera and reads the symbolic link it then carries.
HRESULT StartAndLink(VirtualCamera* camera, std::wstring& link) {
  HRESULT result = camera->Start(nullptr);
  if (FAILED(result)) return result;
  wchar_t* text = nullptr;
  UINT32 length = 0;
  result = camera->GetAllocatedString(kSymbolicLinkAttribute, &text, &length);
  if (FAILED(result)) return result;
  link.assign(text, length);
  CoTaskMemFree(text);
  return link.empty() ? MF_E_ATTRIBUTENOTFOUND : S_OK;
}

// The camera opened (again) and started, with its link; `failedCall`
// names the call that failed, if one did.
struct StartedCamera {
  dshow::ComPtr<VirtualCamera> camera;
  std::wstring link;
  HRESULT result = S_OK;
  const wchar_t* failedCall = nullptr;
};

StartedCamera OpenAndStart(CreateVirtualCameraFunction create, int camera, const std::wstring& name) {
  StartedCamera started;
  started.result = OpenVirtualCamera(create, camera, name, started.camera);
  if (FAILED(started.result)) {
    started.failedCall = L"MFCreateVirtualCamera";
    return started;
  }
  started.result = StartAndLink(started.camera.Get(), started.link);
  if (FAILED(started.result)) started.failedCall = L"Start";
  return started;
}

// Ends this process's hold on the camera; a system camera outlives it.
void Release(dshow::ComPtr<VirtualCamera>& camera) {
  if (camera) camera->Shutdown();
}

// The name camera k was made with: as recorded, else as registered now.
std::wstring NameOf(const CameraArchitecture& arch, int camera) {
  const std::wstring recorded = RecordedName(camera);
  return recorded.empty() ? RegisteredName(arch, camera) : recorded;
}

// Opens camera k and removes it; the result of the failing call, with
// `call` naming it.
HRESULT RemoveCamera(CreateVirtualCameraFunction create, int camera, const std::wstring& name, const wchar_t*& call) {
  dshow::ComPtr<VirtualCamera> opened;
  call = L"MFCreateVirtualCamera";
  HRESULT result = OpenVirtualCamera(create, camera, name, opened);
  if (FAILED(result)) return result;
  call = L"Remove";
  result = opened->Remove();
  Release(opened);
  return result;
}

// Removes camera k when setup recorded it; a line for the user, false when
// it is still there.
bool RemoveRecordedCamera(CreateVirtualCameraFunction create, int camera, const std::wstring& name,
                          std::vector<std::wstring>& lines) {
  const wchar_t* call = nullptr;
  const HRESULT removed = RemoveCamera(create, camera, name, call);
  if (FAILED(removed)) {
    lines.push_back(Failure(camera, call, removed));
    return false;
  }
  if (!ForgetCamera(camera)) {
    lines.push_back(Prefix(camera) + L"removed, but setup's record of it could not be");
    return false;
  }
  lines.push_back(Prefix(camera) + L"removed");
  return true;
}

std::wstring AccessAdvice(const std::wstring& folder) {
  std::wstring trimmed = folder;
  if (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
  return Prefix(1) + L"NOT registered: the Frame Server runs as LOCAL SERVICE and may not read " + trimmed +
         L", so Media Foundation apps would fail to open the camera (E_ACCESSDENIED). Unpack the package under "
         L"C:\\Program Files, or run:  icacls \"" +
         trimmed + L"\" /grant *S-1-5-19:(OI)(CI)RX  then install again";
}

// The folder check's failure, or an empty line when LOCAL SERVICE may read.
std::wstring FolderFault(const std::wstring& folder) {
  const FolderReadCheck check = CheckLocalServiceRead(folder);
  switch (check.outcome) {
    case FolderReadCheck::Outcome::kMayRead:
      return {};
    case FolderReadCheck::Outcome::kMayNotRead:
      return AccessAdvice(folder);
    default:
      return Prefix(1) + L"NOT registered: the access of " + folder + L" could not be read (error " +
             std::to_wstring(check.error) + L")";
  }
}

// Deletes every camera's source class in one registry view; true when they are gone.
bool RemoveSourceClassesIn(REGSAM view) {
  win32::RegistryKey classes;
  const LONG opened =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID", 0, KEY_ALL_ACCESS | view, classes.Put());
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  if (opened != ERROR_SUCCESS) return false;
  bool removed = true;
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
    const LONG deleted = RegDeleteTreeW(classes.get(), SourceId(camera).c_str());
    removed = removed && (deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND);
  }
  return removed;
}

bool SourceClassRegistered(REGSAM view, int camera) {
  win32::RegistryKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, SourceClassKey(camera).c_str(), 0, KEY_READ | view, key.Put()) ==
         ERROR_SUCCESS;
}

}  // namespace

std::wstring SourceClassKey(int camera) { return L"Software\\Classes\\CLSID\\" + SourceId(camera); }

MediaFoundationCameraResult InstallMediaFoundationCameras(const CameraArchitecture& arch,
                                                          const InstallRequest& request) {
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  if (create == nullptr) return {true, kNeedsWindows11};
  if (const std::wstring fault = FolderFault(arch.folder); !fault.empty()) return {false, fault};
  for (int camera = kFirstCamera; camera <= request.cameras; ++camera) {
    if (!SourceClassRegistered(arch.registryView, camera)) {
      return {false, Prefix(camera) + L"NOT registered: the source's class is missing after regsvr32"};
    }
  }
  win32::ComApartment com(COINIT_MULTITHREADED);
  std::vector<std::wstring> lines;
  struct Made {
    int camera;
    std::wstring name;
  };
  std::vector<Made> made;
  // Whatever this run made goes again when a later camera fails.
  auto undo = [&] {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      const wchar_t* call = nullptr;
      RemoveCamera(create, it->camera, it->name, call);
      ForgetCamera(it->camera);
    }
  };
  for (int camera = kFirstCamera; camera <= request.cameras; ++camera) {
    const std::wstring& chosen = request.names[camera - 1];
    const std::wstring name = chosen.empty() ? CameraIdentityOf(camera).defaultName : chosen;
    StartedCamera started = OpenAndStart(create, camera, name);
    if (started.failedCall != nullptr) {
      // A camera that started but shows no link is not left behind.
      const bool unlinked = started.result == MF_E_ATTRIBUTENOTFOUND;
      if (unlinked) started.camera->Remove();
      Release(started.camera);
      lines.push_back(unlinked ? Prefix(camera) + L"Start succeeded, but the camera has no symbolic link: it was "
                                                  L"not made"
                               : Failure(camera, started.failedCall, started.result));
      undo();
      return {false, Joined(lines)};
    }
    made.push_back({camera, name});
    const std::wstring& link = started.link;
    const bool recorded = RecordCamera(camera, link, name);
    Release(started.camera);
    if (!recorded) {
      lines.push_back(Prefix(camera) + L"made (" + link + L"), but setup could not record it for status");
      undo();
      return {false, Joined(lines)};
    }
    lines.push_back(Prefix(camera) + L"made for all users (" + link +
                    L"); Media Foundation apps (the Camera app, new Windows apps) list " + AppsList(name));
  }
  return {true, Joined(lines)};
}

MediaFoundationCameraResult RemoveMediaFoundationCameras(const CameraArchitecture& arch, int first) {
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  if (create == nullptr) return {true, first == kFirstCamera ? kNeedsWindows11 : L""};
  win32::ComApartment com(COINIT_MULTITHREADED);
  std::vector<std::wstring> lines;
  for (int camera = first; camera <= kLastCamera; ++camera) {
    const bool recorded = !RecordedLink(camera).empty();
    if (!recorded && camera != 1) continue;
    const std::wstring name = NameOf(arch, camera);
    if (recorded) {
      if (!RemoveRecordedCamera(create, camera, name, lines)) return {false, Joined(lines)};
      continue;
    }
    // Without setup's record no camera 1 of this install is known to exist,
    // and a refusal to remove what is not there must not block uninstall.
    const wchar_t* call = nullptr;
    const HRESULT removed = RemoveCamera(create, camera, name, call);
    if (removed == S_OK) {
      lines.push_back(Prefix(camera) + L"removed");
    } else if (call == std::wstring(L"Remove")) {
      lines.push_back(Prefix(camera) + L"none was made here (Remove answered " + HresultText(removed) + L")");
    } else {
      lines.push_back(Failure(camera, call, removed));
      return {false, Joined(lines)};
    }
  }
  return {true, Joined(lines)};
}

MediaFoundationCameraResult RemoveSourceClass() {
  // Each architecture's regsvr32 writes the classes in its own view.
  const bool removed = RemoveSourceClassesIn(KEY_WOW64_64KEY) && RemoveSourceClassesIn(KEY_WOW64_32KEY);
  return {removed, removed ? L"Media Foundation source: its class is removed from both registry views"
                           : L"Media Foundation source: its class could not be removed"};
}

MediaFoundationCameraResult MediaFoundationCameraStatus(const CameraArchitecture& arch) {
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  if (create == nullptr) return {true, kNeedsWindows11};
  std::vector<int> cameras;
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
    if (RegisteredPath(arch, camera)) cameras.push_back(camera);
  }
  if (cameras.empty()) cameras.push_back(1);
  std::vector<std::wstring> lines;
  bool ok = true;
  bool folderChecked = false;
  for (const int camera : cameras) {
    if (!SourceClassRegistered(arch.registryView, camera)) {
      lines.push_back(Prefix(camera) + L"the source's class is not registered; run quorvia-setup install");
      ok = false;
      continue;
    }
    if (!folderChecked) {
      folderChecked = true;
      if (const std::wstring fault = FolderFault(arch.folder); !fault.empty()) return {false, fault};
    }
    const std::wstring recorded = RecordedLink(camera);
    if (recorded.empty()) {
      lines.push_back(Prefix(camera) + L"not made; run quorvia-setup install");
      ok = false;
      continue;
    }
    win32::ComApartment com(COINIT_MULTITHREADED);
    const std::wstring name = NameOf(arch, camera);
    StartedCamera started = OpenAndStart(create, camera, name);
    Release(started.camera);
    if (started.failedCall != nullptr) {
      lines.push_back(Failure(camera, started.failedCall, started.result));
      ok = false;
    } else if (CompareStringOrdinal(started.link.c_str(), -1, recorded.c_str(), -1, TRUE) != CSTR_EQUAL) {
      lines.push_back(Prefix(camera) + L"the camera's link is " + started.link + L", not the " + recorded +
                      L" install made; run quorvia-setup install");
      ok = false;
    } else {
      lines.push_back(Prefix(camera) + L"exists (" + started.link + L"), listed as " + AppsList(name));
    }
  }
  return {ok, Joined(lines)};
}
