/*
 * Turns a camera number and record kind into a pair of registry value names, then reads, writes or
 * deletes that pair under one HKLM key. Readers give an empty string on any failure, so a missing
 * record and an unreadable one look alike. Each call opens and closes its own key, and nothing is
 * cached between calls.
 */
#include "tools/setup/virtual_camera_records.h"

#include <windows.h>

#include "tools/setup/media_foundation_camera.h"
#include "win32/registry_key.h"

namespace {

std::wstring LinkValue(int camera, CameraRecord record) {
  // Camera 2 left behind gives "MediaFoundationCamera2LeftBehind", and NameValue then appends
  // "Name"; camera 1 carries no number.
  return (camera == 1 ? L"MediaFoundationCamera" : L"MediaFoundationCamera" + std::to_wstring(camera)) +
         (record == CameraRecord::kLeftBehind ? L"LeftBehind" : L"");
}
std::wstring NameValue(int camera, CameraRecord record) { return LinkValue(camera, record) + L"Name"; }

std::wstring ReadValue(const std::wstring& value) {
  win32::RegistryKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSetupRecordKey, 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t text[1024] = {};
  // Offers 2046 of the 2048 bytes, so the last character stays zero; a longer string fails the
  // read and comes back empty.
  DWORD bytes = sizeof text - sizeof(wchar_t);
  if (RegGetValueW(key.get(), nullptr, value.c_str(), RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) {
    return {};
  }
  return text;
}

bool WriteValue(HKEY key, const std::wstring& value, const std::wstring& text) {
  // REG_SZ data is sized in bytes with its terminator: 3 characters take 8.
  return RegSetValueExW(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        DWORD((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool DeleteValue(HKEY key, const std::wstring& value) {
  const LONG error = RegDeleteValueW(key, value.c_str());
  // A value already absent counts as deleted, so forgetting twice succeeds.
  return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND;
}

}  // namespace

std::wstring RecordedLink(int camera, CameraRecord record) { return ReadValue(LinkValue(camera, record)); }

std::wstring RecordedName(int camera, CameraRecord record) { return ReadValue(NameValue(camera, record)); }

bool RecordCamera(int camera, const std::wstring& link, const std::wstring& name, CameraRecord record) {
  win32::RegistryKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSetupRecordKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                      key.Put(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return WriteValue(key.get(), LinkValue(camera, record), link) &&
         WriteValue(key.get(), NameValue(camera, record), name);
}

bool ForgetCamera(int camera, CameraRecord record) {
  win32::RegistryKey key;
  // KEY_QUERY_VALUE is for the RegQueryInfoKeyW count below.
  const LONG opened =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSetupRecordKey, 0, KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.Put());
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  if (opened != ERROR_SUCCESS) return false;
  if (!DeleteValue(key.get(), LinkValue(camera, record)) || !DeleteValue(key.get(), NameValue(camera, record))) {
    return false;
  }
  DWORD values = 0, subkeys = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS) {
    return true;  // the camera's record is gone; the empty key may stay
  }
  // Another camera's record, or the other kind for this one, keeps the key.
  if (values != 0 || subkeys != 0) return true;
  // Closed first, since Windows only marks a key for deletion while handles to it remain open.
  key.reset();
  const LONG error = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSetupRecordKey, KEY_WOW64_64KEY, 0);
  return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND;
}
