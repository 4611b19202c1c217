#include "dshow/server_registry.h"

#include <objbase.h>

#include <cwchar>

#include "win32/registry_key.h"
#include "win32/win32_error.h"

namespace dshow {
namespace {

constexpr int kKeyPathLength = 260;

void FormatClassKeyPath(REFCLSID clsid, wchar_t (&path)[kKeyPathLength]) {
  wchar_t text[39];
  StringFromGUID2(clsid, text, 39);
  swprintf(path, kKeyPathLength, L"CLSID\\%ls", text);
}

DWORD ByteSize(const wchar_t* text) { return static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)); }

// Removes the key's subkeys, deepest first, then the key itself. A subkey
// that cannot be removed is skipped, so the walk always ends.
void DeleteKeyTree(HKEY parent, const wchar_t* name) {
  {
    win32::RegistryKey key;
    if (RegOpenKeyExW(parent, name, 0, MAXIMUM_ALLOWED, key.Put()) != ERROR_SUCCESS) return;
    DWORD index = 0;
    for (;;) {
      wchar_t child[256];
      DWORD length = 256;
      if (RegEnumKeyExW(key.get(), index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      DeleteKeyTree(key.get(), child);
      // A child still there could not be removed: step past it.
      win32::RegistryKey remaining;
      if (RegOpenKeyExW(key.get(), child, 0, KEY_READ, remaining.Put()) == ERROR_SUCCESS) ++index;
    }
  }
  RegDeleteKeyW(parent, name);
}

}  // namespace

HRESULT AMovieSetupRegisterServer(REFCLSID clsid, const wchar_t* description, const wchar_t* path,
                                  const wchar_t* threadingModel, const wchar_t* serverType) {
  wchar_t keyPath[kKeyPathLength];
  FormatClassKeyPath(clsid, keyPath);

  win32::RegistryKey classKey;
  LONG error = RegCreateKeyW(HKEY_CLASSES_ROOT, keyPath, classKey.Put());
  if (error != ERROR_SUCCESS) return win32::HresultFromWin32Error(error);
  error = RegSetValueW(classKey.get(), nullptr, REG_SZ, description, 0);
  if (error != ERROR_SUCCESS) return win32::HresultFromWin32Error(error);

  win32::RegistryKey serverKey;
  error = RegCreateKeyW(classKey.get(), serverType, serverKey.Put());
  if (error != ERROR_SUCCESS) return win32::HresultFromWin32Error(error);
  error = RegSetValueExW(serverKey.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), ByteSize(path));
  if (error != ERROR_SUCCESS) return win32::HresultFromWin32Error(error);
  error = RegSetValueExW(serverKey.get(), L"ThreadingModel", 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(threadingModel), ByteSize(threadingModel));
  return error == ERROR_SUCCESS ? S_OK : win32::HresultFromWin32Error(error);
}

HRESULT AMovieSetupUnregisterServer(REFCLSID clsid) {
  wchar_t keyPath[kKeyPathLength];
  FormatClassKeyPath(clsid, keyPath);
  DeleteKeyTree(HKEY_CLASSES_ROOT, keyPath);
  return S_OK;
}

}  // namespace dshow
