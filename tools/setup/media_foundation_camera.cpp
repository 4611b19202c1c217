#include "tools/setup/media_foundation_camera.h"

#include <windows.h>
#include <aclapi.h>
#include <mfobjects.h>
#include <sddl.h>

#include "dshow/com_ptr.h"
#include "win32/com_apartment.h"
#include "win32/local_memory.h"
#include "win32/registry_key.h"

namespace {

constexpr wchar_t kFriendlyName[] = L"Quorvia Camera";
constexpr wchar_t kSourceClsid[] = L"{F4959070-C4EC-4420-831E-209A267E13C7}";
constexpr wchar_t kSourceClassKey[] = L"Software\\Classes\\CLSID\\{F4959070-C4EC-4420-831E-209A267E13C7}";
constexpr wchar_t kLocalServiceSid[] = L"S-1-5-19";
constexpr wchar_t kNeedsWindows11[] =
    L"Media Foundation camera: needs Windows 11 (MFCreateVirtualCamera is not on this system); DirectShow apps "
    L"see \"Quorvia Camera\" as before";

// mfvirtualcamera.h's values.
enum VirtualCameraType { kSoftwareCameraSource = 0 };
enum VirtualCameraLifetime { kLifetimeSystem = 1 };
enum VirtualCameraAccess { kAccessAllUsers = 1 };

// {1C08A864-EF6C-4C75-AF59-5F2D68DA9563}; the slots in the documented
// order, of which setup calls Start, Remove and Shutdown.
MIDL_INTERFACE("1c08a864-ef6c-4c75-af59-5f2d68da9563")
VirtualCamera : public IMFAttributes {
 public:
  virtual HRESULT STDMETHODCALLTYPE AddDeviceSourceInfo(LPCWSTR deviceSourceInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddProperty(const void* key, ULONG type, const BYTE* data, ULONG size) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddRegistryEntry(LPCWSTR name, LPCWSTR subkey, DWORD type, const BYTE* data,
                                                     ULONG size) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(IUnknown* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Remove() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaSource(IUnknown** source) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendCameraProperty(REFGUID set, ULONG id, ULONG flags, void* payload,
                                                       ULONG payloadSize, void* data, ULONG dataSize,
                                                       ULONG* written) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSyncEvent(REFGUID set, ULONG id, ULONG flags, HANDLE event,
                                                    IUnknown** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSyncSemaphore(REFGUID set, ULONG id, ULONG flags, HANDLE semaphore,
                                                        LONG adjustment, IUnknown** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
};

using CreateVirtualCameraFunction = HRESULT(STDAPICALLTYPE*)(VirtualCameraType, VirtualCameraLifetime,
                                                             VirtualCameraAccess, LPCWSTR, LPCWSTR, const GUID*,
                                                             ULONG, VirtualCamera**);

// The function, or null before Windows 11. The library stays loaded for
// the tool's short life.
CreateVirtualCameraFunction FindCreateVirtualCamera() {
  HMODULE library = LoadLibraryExW(L"mfsensorgroup.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<CreateVirtualCameraFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "MFCreateVirtualCamera")));
}

std::wstring Hex(HRESULT result) {
  wchar_t text[16];
  wsprintfW(text, L"0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// The virtual camera as setup registers it; creating it again refers to
// the same camera.
HRESULT OpenVirtualCamera(CreateVirtualCameraFunction create, dshow::ComPtr<VirtualCamera>& camera) {
  return create(kSoftwareCameraSource, kLifetimeSystem, kAccessAllUsers, kFriendlyName, kSourceClsid, nullptr, 0,
                camera.Put());
}

// True when the folder's descriptor lets LOCAL SERVICE (with the groups it
// belongs to) read and run what is in it.
bool LocalServiceCanRead(const std::wstring& folder, DWORD& error) {
  PACL dacl = nullptr;
  win32::LocalMemory descriptor;
  error = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Put()));
  if (error != ERROR_SUCCESS) return false;
  if (dacl == nullptr) return true;  // no DACL: everyone may
  win32::LocalMemory sid;
  if (!ConvertStringSidToSidW(kLocalServiceSid, reinterpret_cast<PSID*>(sid.Put()))) {
    error = GetLastError();
    return false;
  }
  TRUSTEE_W trustee{};
  BuildTrusteeWithSidW(&trustee, static_cast<PSID>(sid.get()));
  ACCESS_MASK rights = 0;
  error = GetEffectiveRightsFromAclW(dacl, &trustee, &rights);
  if (error != ERROR_SUCCESS) return false;
  const ACCESS_MASK needed = FILE_READ_DATA | FILE_EXECUTE | FILE_READ_ATTRIBUTES;
  return (rights & needed) == needed;
}

std::wstring AccessAdvice(const std::wstring& folder) {
  std::wstring trimmed = folder;
  if (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
  return L"Media Foundation camera: NOT registered: the Frame Server runs as LOCAL SERVICE and may not read " +
         trimmed +
         L", so Media Foundation apps would fail to open the camera (E_ACCESSDENIED). Unpack the package under "
         L"C:\\Program Files, or run:  icacls \"" +
         trimmed + L"\" /grant *S-1-5-19:(OI)(CI)RX  then install again";
}

// Deletes the source's class in one registry view; true when it is gone.
bool RemoveSourceClass(REGSAM view) {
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
  DWORD error = 0;
  if (!LocalServiceCanRead(arch.folder, error)) {
    if (error != ERROR_SUCCESS) {
      return {false, L"Media Foundation camera: NOT registered: the access of " + arch.folder +
                         L" could not be read (error " + std::to_wstring(error) + L")"};
    }
    return {false, AccessAdvice(arch.folder)};
  }
  if (!SourceClassRegistered(arch.registryView)) {
    return {false, L"Media Foundation camera: NOT registered: the source's class is missing after regsvr32"};
  }
  win32::ComApartment com(COINIT_MULTITHREADED);
  dshow::ComPtr<VirtualCamera> camera;
  HRESULT result = OpenVirtualCamera(create, camera);
  if (SUCCEEDED(result)) result = camera->Start(nullptr);
  if (camera) camera->Shutdown();  // a system camera outlives this object
  if (FAILED(result)) {
    return {false, L"Media Foundation camera: MFCreateVirtualCamera or Start failed with " + Hex(result)};
  }
  return {true, L"Media Foundation camera: registered for all users; Media Foundation apps (the Camera app, "
                L"Teams, browsers) list \"Quorvia Camera\""};
}

MediaFoundationCameraResult UninstallMediaFoundationCamera() {
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  // Each architecture's regsvr32 writes the class in its own view.
  const bool classRemoved = RemoveSourceClass(KEY_WOW64_64KEY) && RemoveSourceClass(KEY_WOW64_32KEY);
  if (create == nullptr) {
    return {classRemoved, classRemoved ? std::wstring(kNeedsWindows11)
                                       : L"Media Foundation camera: the source's class could not be removed"};
  }
  win32::ComApartment com(COINIT_MULTITHREADED);
  dshow::ComPtr<VirtualCamera> camera;
  HRESULT result = OpenVirtualCamera(create, camera);
  if (SUCCEEDED(result)) result = camera->Remove();
  if (camera) camera->Shutdown();
  if (FAILED(result)) {
    return {false, L"Media Foundation camera: Remove failed with " + Hex(result)};
  }
  if (!classRemoved) return {false, L"Media Foundation camera: removed, but the source's class could not be"};
  return {true, L"Media Foundation camera: removed"};
}

MediaFoundationCameraResult MediaFoundationCameraStatus(const CameraArchitecture& arch) {
  if (FindCreateVirtualCamera() == nullptr) return {true, kNeedsWindows11};
  if (!SourceClassRegistered(arch.registryView)) {
    return {false, L"Media Foundation camera: the source's class is not registered; run quorvia-setup install"};
  }
  DWORD error = 0;
  if (!LocalServiceCanRead(arch.folder, error)) return {false, AccessAdvice(arch.folder)};
  return {true, L"Media Foundation camera: the source's class is registered and the Frame Server may read " +
                    arch.folder};
}
