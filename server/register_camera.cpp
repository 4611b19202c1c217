#include "server/register_camera.h"

#include <dshow.h>

#include <string>
#include <vector>

#include "dshow/class_factory.h"
#include "dshow/com_ptr.h"
#include "dshow/server_registry.h"
#include "exchange/camera_identity.h"
#include "filter/owner_picture.h"
#include "mfsource/source_activate.h"
#include "server/setup_records.h"
#include "win32/registry_key.h"
#include "win32/win32_error.h"

namespace {

constexpr DWORD kLongestPath = 32768;  // the wide-character API's limit

// The module's own path, read in wide characters so that no character is
// lost to the ANSI code page and no length below the system's limit is cut.
HRESULT ReadModulePath(std::vector<wchar_t>& path) {
  try {
    for (DWORD capacity = MAX_PATH;; capacity *= 2) {
      path.assign(capacity, L'\0');
      const DWORD length = GetModuleFileNameW(dshow::ModuleInstance(), path.data(), capacity);
      if (length == 0) return win32::HresultFromWin32Error(GetLastError());
      if (length < capacity) return S_OK;
      // Filled to the brim: the path may have been cut.
      if (capacity >= kLongestPath) return win32::HresultFromWin32Error(ERROR_INSUFFICIENT_BUFFER);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

std::wstring GuidText(REFGUID guid) {
  wchar_t text[39] = {};
  StringFromGUID2(guid, text, 39);
  return text;
}

// The filter mapper's entry of the camera: CLSID\{category}\Instance\{class}.
std::wstring DeviceEntryPath(const CameraIdentity& camera) {
  return L"CLSID\\" + GuidText(CLSID_VideoInputDeviceCategory) + L"\\Instance\\" + GuidText(camera.clsid);
}

// What clients that tell devices apart by path read; each camera's is its own.
std::wstring DevicePathOf(const CameraIdentity& camera) { return L"quorvia-camera:" + GuidText(camera.clsid); }

HRESULT SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  const LONG error = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    DWORD((value.size() + 1) * sizeof(wchar_t)));
  return error == ERROR_SUCCESS ? S_OK : win32::HresultFromWin32Error(error);
}

HRESULT WriteDevicePath(const CameraIdentity& camera) {
  win32::RegistryKey entry;
  const LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, DeviceEntryPath(camera).c_str(), 0, KEY_SET_VALUE, entry.Put());
  if (error != ERROR_SUCCESS) return win32::HresultFromWin32Error(error);
  return SetString(entry.get(), L"DevicePath", DevicePathOf(camera));
}

// The owner's picture in the class key, or none: a camera registered
// without one shows the notice, whatever an earlier registration chose.
HRESULT WritePicture(const CameraIdentity& camera, const std::wstring& picture) {
  win32::RegistryKey classKey;
  const std::wstring path = dshow::ClassKeyPath(camera.clsid);
  LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_SET_VALUE, classKey.Put());
  if (error != ERROR_SUCCESS) return win32::HresultFromWin32Error(error);
  if (!picture.empty()) {
    // Kept whole: clients open it from their own folders.
    std::vector<wchar_t> full(kLongestPath, L'\0');
    const DWORD length = GetFullPathNameW(picture.c_str(), kLongestPath, full.data(), nullptr);
    if (length == 0 || length >= kLongestPath) return E_INVALIDARG;
    return SetString(classKey.get(), kPictureValueName, std::wstring(full.data(), length));
  }
  error = RegDeleteValueW(classKey.get(), kPictureValueName);
  return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND ? S_OK : win32::HresultFromWin32Error(error);
}

// Removing what is not there leaves the system as asked.
bool MeansNotRegistered(HRESULT result) {
  return result == win32::HresultFromWin32Error(ERROR_FILE_NOT_FOUND) ||
         result == win32::HresultFromWin32Error(ERROR_PATH_NOT_FOUND);
}

HRESULT RegisterOne(IFilterMapper2* mapper, const CameraIdentity& camera, const wchar_t* name, const wchar_t* path) {
  HRESULT result = dshow::AMovieSetupRegisterServer(camera.clsid, name, path, L"Both", L"InprocServer32");
  if (FAILED(result)) return result;
  REGFILTER2 filter = {};
  filter.dwVersion = 1;
  filter.dwMerit = MERIT_DO_NOT_USE;
  filter.cPins = 1;
  filter.rgPins = &kOutputPin;
  dshow::ComPtr<IMoniker> moniker;
  result = mapper->RegisterFilter(camera.clsid, name, moniker.Put(), &CLSID_VideoInputDeviceCategory, nullptr,
                                  &filter);
  if (FAILED(result)) return result;
  return WriteDevicePath(camera);
}

// `mapper` may be null (it could not be made, `mapperResult` says why): the
// keys go all the same.
HRESULT UnregisterOne(IFilterMapper2* mapper, HRESULT mapperResult, const CameraIdentity& camera) {
  // Both halves go, whichever is missing already, so that no ghost entry
  // is left pointing at this file or at another.
  HRESULT result = mapper != nullptr
                       ? mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, camera.clsid)
                       : mapperResult;
  if (MeansNotRegistered(result)) result = S_OK;
  const LONG entry = RegDeleteTreeW(HKEY_CLASSES_ROOT, DeviceEntryPath(camera).c_str());
  if (SUCCEEDED(result) && entry != ERROR_SUCCESS && entry != ERROR_FILE_NOT_FOUND) {
    result = win32::HresultFromWin32Error(entry);
  }
  const HRESULT keys = dshow::AMovieSetupUnregisterServer(camera.clsid);
  return SUCCEEDED(result) ? keys : result;
}

// Runs work(mapper, result of making it) with COM initialised; the mapper
// is null when it could not be made. A thread already in the
// multithreaded apartment can use COM as it is: go on, and leave its COM
// state as it was.
template <typename Work>
HRESULT WithFilterMapper(Work&& work) {
  const HRESULT initialised = CoInitialize(nullptr);
  if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) return initialised;
  HRESULT result;
  {
    dshow::ComPtr<IFilterMapper2> mapper;
    const HRESULT made = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                          mapper.PutVoid());
    result = work(SUCCEEDED(made) ? mapper.Get() : nullptr, made);
  }
  CoFreeUnusedLibraries();
  if (SUCCEEDED(initialised)) CoUninitialize();
  return result;
}

// Each camera's Media Foundation source class, which the Frame Server
// creates, goes with the camera: cameras 1 to `cameras` get theirs, the
// ones above lose theirs.
HRESULT RegisterMediaSources(int cameras, const wchar_t* path) {
  for (int number = kFirstCamera; number <= kLastCamera; ++number) {
    const CLSID& source = CameraIdentityOf(number).sourceClsid;
    const HRESULT step = number <= cameras ? dshow::AMovieSetupRegisterServer(source, mfsource::kMediaSourceNames[number - 1],
                                                                              path, L"Both", L"InprocServer32")
                                           : dshow::AMovieSetupUnregisterServer(source);
    if (FAILED(step)) return step;
  }
  return S_OK;
}

}  // namespace

HRESULT RegisterCameraFilter(BOOL registering) {
  if (!registering) return UnregisterAllCameras();
  std::vector<wchar_t> path;
  HRESULT result = ReadModulePath(path);
  if (FAILED(result)) return result;
  const CameraIdentity& camera = CameraIdentityOf(1);
  result = WithFilterMapper([&](IFilterMapper2* mapper, HRESULT made) {
    return mapper != nullptr ? RegisterOne(mapper, camera, camera.defaultName, path.data()) : made;
  });
  return SUCCEEDED(result) ? RegisterMediaSources(1, path.data()) : result;
}

HRESULT RegisterCameras(const InstallOptions& options) {
  try {
    std::vector<wchar_t> path;
    HRESULT result = ReadModulePath(path);
    if (FAILED(result)) return result;
    return WithFilterMapper([&](IFilterMapper2* mapper, HRESULT made) {
      if (mapper == nullptr) return made;
      for (int number = kFirstCamera; number <= kLastCamera; ++number) {
        const CameraIdentity& camera = CameraIdentityOf(number);
        HRESULT step;
        if (number <= options.cameras) {
          const std::wstring& name = options.names[number - 1];
          step = RegisterOne(mapper, camera, name.empty() ? camera.defaultName : name.c_str(), path.data());
          if (SUCCEEDED(step)) step = WritePicture(camera, options.pictures[number - 1]);
        } else {
          step = UnregisterOne(mapper, made, camera);
        }
        if (FAILED(step)) return step;
      }
      return RegisterMediaSources(options.cameras, path.data());
    });
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterAllCameras() {
  return WithFilterMapper([](IFilterMapper2* mapper, HRESULT made) {
    HRESULT result = S_OK;
    for (int number = kFirstCamera; number <= kLastCamera; ++number) {
      const HRESULT step = UnregisterOne(mapper, made, CameraIdentityOf(number));
      if (SUCCEEDED(result)) result = step;
    }
    for (int number = kFirstCamera; number <= kLastCamera; ++number) {
      const HRESULT sourceKeys = dshow::AMovieSetupUnregisterServer(CameraIdentityOf(number).sourceClsid);
      if (SUCCEEDED(result)) result = sourceKeys;
    }
    return result;
  });
}
