// The DLL's exports: COM's entry points handed to the generic server, and
// self-registration.
#include <windows.h>

#include "dshow/class_factory.h"
#include "server/register_camera.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return dshow::EntryPoint(instance, reason, reserved);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** result) {
  return dshow::GetClassObject(clsid, iid, result);
}

STDAPI DllCanUnloadNow() { return dshow::CanUnloadNow(); }

STDAPI DllRegisterServer() { return RegisterCameraFilter(TRUE); }

STDAPI DllUnregisterServer() { return RegisterCameraFilter(FALSE); }

}  // extern "C"
