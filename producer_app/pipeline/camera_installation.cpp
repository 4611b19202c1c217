/*
 * Answers from the registry alone, by trying to open two keys under HKEY_CLASSES_ROOT, whether a
 * camera is registered, and words the advice for one that is not.
 */
#include "producer_app/pipeline/camera_installation.h"

#include <windows.h>
#include <objbase.h>
#include <uuids.h>

#include "exchange/camera_identity.h"
#include "win32/registry_key.h"

namespace producer_app {
namespace {

std::wstring GuidText(REFGUID guid) {
  // A GUID's text is 38 characters with its braces, so it fits with its terminator.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

bool KeyExists(const std::wstring& path) {
  win32::RegistryKey key;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

}  // namespace

bool CameraIsInstalled(int camera) {
  const std::wstring clsid = GuidText(CameraIdentityOf(camera).clsid);
  return KeyExists(L"CLSID\\" + clsid + L"\\InprocServer32") &&
         KeyExists(L"CLSID\\" + GuidText(CLSID_VideoInputDeviceCategory) + L"\\Instance\\" + clsid);
}

std::wstring NotInstalledText(int camera) {
  // For camera 3 the command ends in "--cameras 3"; the first camera needs no number.
  const std::wstring install =
      camera > kFirstCamera ? L"quorvia-setup install --cameras " + std::to_wstring(camera) : L"quorvia-setup install";
  return L"Camera " + std::to_wstring(camera) + L" is not installed, so no app lists it: run \"" + install +
         L"\" as administrator in the Quorvia Camera folder. Its pictures reach apps as soon as it is installed.";
}

}  // namespace producer_app
