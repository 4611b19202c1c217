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
  // Unloads the DLL only once it says it may be: Media Foundation's threads
  // (a source reader's last callbacks) may still be letting go of the
  // DLL's objects after the test's last reference went, and code unmapped
  // under them crashes the process. A module that never says so stays
  // loaded until the process ends.
  ~CameraModule() {
    if (module_ != nullptr && WaitUntilUnloadable()) FreeLibrary(module_);
  }
  CameraModule(const CameraModule&) = delete;
  CameraModule& operator=(const CameraModule&) = delete;

  static std::wstring DefaultPath() { return ExecutableFolder() + L"ZelkoraVirtualCameraFilter.dll"; }
  bool loaded() const { return module_ != nullptr && canUnloadNow && getClassObject && registerServer && unregisterServer; }

  // True once DllCanUnloadNow answers S_OK, polled for up to `timeoutMs`.
  bool WaitUntilUnloadable(DWORD timeoutMs = 30000) const {
    if (canUnloadNow == nullptr) return false;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
      if (canUnloadNow() == S_OK) return true;
      if (GetTickCount64() >= deadline) return false;
      Sleep(5);
    }
  }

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
