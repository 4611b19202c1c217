/*
 * Writes and deletes the registry keys through which COM finds a class's server. Registration
 * creates the class key first, because the server-type subkey is opened beneath it, and stops at
 * the first call that fails. Both directions get the key's path from ClassKeyPath.
 */
#include "dshow/server_registry.h"

#include <objbase.h>

#include <cwchar>
#include <string>

#include "win32/registry_key.h"
#include "win32/win32_error.h"

namespace dshow {
namespace {

// REG_SZ data counts its terminator, in bytes: "Both" gives (4 + 1) * 2 = 10.
DWORD ByteSize(const wchar_t* text) { return static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)); }

}  // namespace

std::wstring ClassKeyPath(REFCLSID clsid) {
  // A GUID in braces takes 38 characters (32 digits, 4 hyphens, 2 braces), plus the terminator.
  wchar_t text[39] = {};
  StringFromGUID2(clsid, text, 39);
  return std::wstring(L"CLSID\\") + text;
}

HRESULT AMovieSetupRegisterServer(REFCLSID clsid, const wchar_t* description, const wchar_t* path,
                                  const wchar_t* threadingModel, const wchar_t* serverType) {
  win32::RegistryKey classKey;
  LONG error = RegCreateKeyW(HKEY_CLASSES_ROOT, ClassKeyPath(clsid).c_str(), classKey.Put());
  if (error != ERROR_SUCCESS) return win32::HresultFromWin32Error(error);
  // RegSetValueW finds the string's length itself, so the size passed is 0.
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
  const LONG error = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyPath(clsid).c_str());
  // A missing key is already the wanted state, so unregistering twice succeeds.
  if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) return S_OK;
  return win32::HresultFromWin32Error(error);
}

}  // namespace dshow
