// The DLL's exports: COM's entry points handed to the generic server, and
// self-registration (DllRegisterServer: camera 1; DllInstall: the cameras
// the command line asks for, see server/install_options.h).
#include <windows.h>

#include <optional>

#include "dshow/class_factory.h"
#include "server/install_options.h"
#include "server/register_camera.h"
#include "win32/com_boundary.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return dshow::EntryPoint(instance, reason, reserved);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** result) try {
  return dshow::GetClassObject(clsid, iid, result);
} catch (...) {
  return win32::CurrentExceptionHresult();
}

STDAPI DllCanUnloadNow() { return dshow::CanUnloadNow(); }

STDAPI DllRegisterServer() try {
  return RegisterCameraFilter(TRUE);
} catch (...) {
  return win32::CurrentExceptionHresult();
}

STDAPI DllUnregisterServer() try {
  return RegisterCameraFilter(FALSE);
} catch (...) {
  return win32::CurrentExceptionHresult();
}

STDAPI DllInstall(BOOL install, LPCWSTR commandLine) try {
  if (!install) return UnregisterAllCameras();
  const std::optional<InstallOptions> options = ParseInstallOptions(commandLine);
  if (!options) return E_INVALIDARG;
  return RegisterCameras(*options);
} catch (...) {
  return win32::CurrentExceptionHresult();
}

}  // extern "C"
