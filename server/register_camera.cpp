#include "server/register_camera.h"

#include <dshow.h>

#include <vector>

#include "dshow/class_factory.h"
#include "dshow/com_ptr.h"
#include "dshow/server_registry.h"
#include "filter/vcam.h"
#include "server/setup_records.h"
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

HRESULT UpdateFilterMapper(BOOL registering) {
  dshow::ComPtr<IFilterMapper2> mapper;
  HRESULT result = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                    mapper.PutVoid());
  if (FAILED(result)) return result;
  if (registering) {
    REGFILTER2 filter = {};
    filter.dwVersion = 1;
    filter.dwMerit = MERIT_DO_NOT_USE;
    filter.cPins = 1;
    filter.rgPins = &kOutputPin;
    dshow::ComPtr<IMoniker> moniker;
    return mapper->RegisterFilter(CLSID_VCam, kCameraName, moniker.Put(), &CLSID_VideoInputDeviceCategory,
                                  nullptr, &filter);
  }
  return mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, CLSID_VCam);
}

// Removing what is not there leaves the system as asked.
bool MeansNotRegistered(HRESULT result) {
  return result == win32::HresultFromWin32Error(ERROR_FILE_NOT_FOUND) ||
         result == win32::HresultFromWin32Error(ERROR_PATH_NOT_FOUND);
}

}  // namespace

HRESULT RegisterCameraFilter(BOOL registering) {
  std::vector<wchar_t> path;
  HRESULT result = ReadModulePath(path);
  if (FAILED(result)) return result;

  // A thread already in the multithreaded apartment can use COM as it is:
  // go on, and leave its COM state as it was.
  const HRESULT initialised = CoInitialize(nullptr);
  if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) return initialised;
  if (registering) {
    result = dshow::AMovieSetupRegisterServer(CLSID_VCam, kCameraName, path.data(), L"Both", L"InprocServer32");
    if (SUCCEEDED(result)) result = UpdateFilterMapper(TRUE);
  } else {
    // Both halves go, whichever is missing already, so that no ghost entry
    // is left pointing at this file.
    result = UpdateFilterMapper(FALSE);
    if (MeansNotRegistered(result)) result = S_OK;
    const HRESULT keys = dshow::AMovieSetupUnregisterServer(CLSID_VCam);
    if (SUCCEEDED(result)) result = keys;
  }
  CoFreeUnusedLibraries();
  if (SUCCEEDED(initialised)) CoUninitialize();
  return result;
}
