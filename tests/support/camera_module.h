// The built camera DLL loaded into the test process, with its exports.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/producer_process.h"

class CameraModule {
 public:
  using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  using RegisterServer = HRESULT(STDAPICALLTYPE*)();

  // The DLL beside the test executable, or another copy of it.
  explicit CameraModule(const std::wstring& path = DefaultPath()) : module_(LoadLibraryW(path.c_str())) {
    if (module_ == nullptr) return;
    canUnloadNow = Export<CanUnloadNow>("DllCanUnloadNow");
    getClassObject = Export<GetClassObject>("DllGetClassObject");
    registerServer = Export<RegisterServer>("DllRegisterServer");
    unregisterServer = Export<RegisterServer>("DllUnregisterServer");
  }
  ~CameraModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  CameraModule(const CameraModule&) = delete;
  CameraModule& operator=(const CameraModule&) = delete;

  static std::wstring DefaultPath() { return ExecutableFolder() + L"ZelkoraVirtualCameraFilter.dll"; }
  bool loaded() const { return module_ != nullptr && canUnloadNow && getClassObject && registerServer && unregisterServer; }

  CanUnloadNow canUnloadNow = nullptr;
  GetClassObject getClassObject = nullptr;
  RegisterServer registerServer = nullptr;
  RegisterServer unregisterServer = nullptr;

 private:
  template <typename Function>
  Function Export(const char* name) {
    // Through void*: FARPROC's own type says nothing about the export's.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  HMODULE module_;
};
