#include "tools/setup/media_foundation_camera.h"

#include <windows.h>
#include <mferror.h>

#include "dshow/com_ptr.h"
#include "tools/setup/error_text.h"
#include "tools/setup/folder_access.h"
#include "tools/setup/virtual_camera_interface.h"
#include "win32/com_apartment.h"
#include "win32/registry_key.h"

namespace {

constexpr wchar_t kFriendlyName[] = L"Quorvia Camera";
constexpr wchar_t kSourceClsid[] = L"{F4959070-C4EC-4420-831E-209A267E13C7}";
constexpr wchar_t kRecordValue[] = L"MediaFoundationCamera";
constexpr wchar_t kNeedsWindows11[] =
    L"Media Foundation camera: needs Windows 11 (MFCreateVirtualCamera is not on this system); DirectShow apps "
    L"see \"Quorvia Camera\" as before";
constexpr wchar_t kPrefix[] = L"Media Foundation camera: ";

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
std::wstring Failure(const wchar_t* call, HRESULT result) {
  std::wstring line = std::wstring(kPrefix) + call + L" failed with " + HresultText(result);
  if (result == E_ACCESSDENIED) {
    line += L" (access denied): Windows' camera privacy settings may keep apps from cameras. Open Settings > "
            L"Privacy & security > Camera (start ms-settings:privacy-webcam), turn on \"Camera access\" and \"Let "
            L"desktop apps access your camera\", then run quorvia-setup install again";
  }
  return line;
}

// The virtual camera as setup registers it; creating it again refers to
// the same camera.
HRESULT OpenVirtualCamera(CreateVirtualCameraFunction create, dshow::ComPtr<VirtualCamera>& camera) {
  return create(kSoftwareCameraSource, kLifetimeSystem, kAccessAllUsers, kFriendlyName, kSourceClsid,
                &kCategoryVideoCamera, 1, camera.Put());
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

StartedCamera OpenAndStart(CreateVirtualCameraFunction create) {
  StartedCamera started;
  started.result = OpenVirtualCamera(create, started.camera);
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

std::wstring RecordedLink() {
  win32::RegistryKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSetupRecordKey, 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t text[1024] = {};
  DWORD bytes = sizeof text - sizeof(wchar_t);
  if (RegGetValueW(key.get(), nullptr, kRecordValue, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) return {};
  return text;
}

bool Record(const std::wstring& link) {
  win32::RegistryKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSetupRecordKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                      key.Put(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return RegSetValueExW(key.get(), kRecordValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(link.c_str()),
                        DWORD((link.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool ForgetRecord() {
  const LONG error = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSetupRecordKey, KEY_WOW64_64KEY, 0);
  return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND;
}

std::wstring AccessAdvice(const std::wstring& folder) {
  std::wstring trimmed = folder;
  if (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
  return std::wstring(kPrefix) +
         L"NOT registered: the Frame Server runs as LOCAL SERVICE and may not read " + trimmed +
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
      return std::wstring(kPrefix) + L"NOT registered: the access of " + folder + L" could not be read (error " +
             std::to_wstring(check.error) + L")";
  }
}

// Deletes the source's class in one registry view; true when it is gone.
bool RemoveSourceClassIn(REGSAM view) {
  win32::RegistryKey classes;
  const LONG opened =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID", 0, KEY_ALL_ACCESS | view, classes.Put());
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  if (opened != ERROR_SUCCESS) return false;
  const LONG deleted = RegDeleteTreeW(classes.get(), kSourceClsid);
  return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

bool SourceClassRegistered(REGSAM view) {
  win32::RegistryKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSourceClassKey, 0, KEY_READ | view, key.Put()) == ERROR_SUCCESS;
}

}  // namespace

MediaFoundationCameraResult InstallMediaFoundationCamera(const CameraArchitecture& arch) {
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  if (create == nullptr) return {true, kNeedsWindows11};
  if (const std::wstring fault = FolderFault(arch.folder); !fault.empty()) return {false, fault};
  if (!SourceClassRegistered(arch.registryView)) {
    return {false, std::wstring(kPrefix) + L"NOT registered: the source's class is missing after regsvr32"};
  }
  win32::ComApartment com(COINIT_MULTITHREADED);
  StartedCamera started = OpenAndStart(create);
  if (started.failedCall != nullptr) {
    // A camera that started but shows no link is not left behind.
    const bool unlinked = started.result == MF_E_ATTRIBUTENOTFOUND;
    if (unlinked) started.camera->Remove();
    Release(started.camera);
    return {false, unlinked ? std::wstring(kPrefix) + L"Start succeeded, but the camera has no symbolic link: it was "
                                                      L"not made"
                            : Failure(started.failedCall, started.result)};
  }
  const std::wstring& link = started.link;
  const bool recorded = Record(link);
  Release(started.camera);
  if (!recorded) {
    return {false, std::wstring(kPrefix) + L"made (" + link + L"), but setup could not record it for status", true};
  }
  return {true,
          std::wstring(kPrefix) + L"made for all users (" + link +
              L"); Media Foundation apps (the Camera app, new Windows apps) list \"Quorvia Camera\" with \"Windows "
              L"Virtual Camera\" added to its name",
          true};
}

MediaFoundationCameraResult RemoveMediaFoundationCamera() {
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  if (create == nullptr) return {true, kNeedsWindows11};
  win32::ComApartment com(COINIT_MULTITHREADED);
  dshow::ComPtr<VirtualCamera> camera;
  HRESULT result = OpenVirtualCamera(create, camera);
  if (FAILED(result)) return {false, Failure(L"MFCreateVirtualCamera", result)};
  result = camera->Remove();
  Release(camera);
  if (FAILED(result)) {
    // Without setup's record no camera of this install is known to exist,
    // and a refusal to remove what is not there must not block uninstall.
    if (RecordedLink().empty()) {
      return {true, std::wstring(kPrefix) + L"none was made here (Remove answered " + HresultText(result) + L")"};
    }
    return {false, Failure(L"Remove", result)};
  }
  if (!ForgetRecord()) return {false, std::wstring(kPrefix) + L"removed, but setup's record of it could not be"};
  return {true, std::wstring(kPrefix) + L"removed"};
}

MediaFoundationCameraResult RemoveSourceClass() {
  // Each architecture's regsvr32 writes the class in its own view.
  const bool removed = RemoveSourceClassIn(KEY_WOW64_64KEY) && RemoveSourceClassIn(KEY_WOW64_32KEY);
  return {removed, removed ? L"Media Foundation source: its class is removed from both registry views"
                           : L"Media Foundation source: its class could not be removed"};
}

MediaFoundationCameraResult MediaFoundationCameraStatus(const CameraArchitecture& arch) {
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  if (create == nullptr) return {true, kNeedsWindows11};
  if (!SourceClassRegistered(arch.registryView)) {
    return {false, std::wstring(kPrefix) + L"the source's class is not registered; run quorvia-setup install"};
  }
  if (const std::wstring fault = FolderFault(arch.folder); !fault.empty()) return {false, fault};
  const std::wstring recorded = RecordedLink();
  if (recorded.empty()) return {false, std::wstring(kPrefix) + L"not made; run quorvia-setup install"};
  win32::ComApartment com(COINIT_MULTITHREADED);
  StartedCamera started = OpenAndStart(create);
  Release(started.camera);
  if (started.failedCall != nullptr) return {false, Failure(started.failedCall, started.result)};
  const std::wstring& link = started.link;
  if (CompareStringOrdinal(link.c_str(), -1, recorded.c_str(), -1, TRUE) != CSTR_EQUAL) {
    return {false, std::wstring(kPrefix) + L"the camera's link is " + link + L", not the " + recorded +
                       L" install made; run quorvia-setup install"};
  }
  return {true, std::wstring(kPrefix) + L"exists (" + link + L"), listed as \"Quorvia Camera\" with \"Windows "
                                                             L"Virtual Camera\" added to its name"};
}
