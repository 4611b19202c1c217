// The COM server keys are written to and removed from the prefix's real
// registry.
#include <gtest/gtest.h>

#include <string>

#include "dshow/server_registry.h"
#include "win32/registry_key.h"

namespace {

// kClassKey spells the same id as registry text, so the two have to be changed together.
const CLSID kClass = {0x0d7a34e2, 0x61b5, 0x4c1e, {0x8e, 0x2f, 0x44, 0x10, 0x9a, 0x6b, 0x3c, 0x71}};
const wchar_t kClassKey[] = L"CLSID\\{0D7A34E2-61B5-4C1E-8E2F-44109A6B3C71}";

// Reads a value as text; a null name reads the key's default value. Any type is let through and
// checked afterwards, so a value stored with the wrong type reads differently from a missing one.
// Text that does not fit the 512 characters also reads as missing.
std::wstring ReadString(const std::wstring& key, const wchar_t* value) {
  wchar_t data[512] = {};
  DWORD size = sizeof(data);
  DWORD type = 0;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return type == REG_SZ ? data : L"<not REG_SZ>";
}

bool KeyExists(const std::wstring& key) {
  win32::RegistryKey opened;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, opened.Put()) == ERROR_SUCCESS;
}

TEST(ServerRegistryTest, RegistersTheServerKeysAndRemovesTheWholeTree) {
  const std::wstring server = std::wstring(kClassKey) + L"\\InprocServer32";
  for (int round = 0; round < 2; ++round) {  // the second writes over the first
    ASSERT_EQ(dshow::AMovieSetupRegisterServer(kClass, L"Test filter", L"C:\\dir with space\\f\u00e9.dll", L"Both",
                                               L"InprocServer32"),
              S_OK);
  }
  EXPECT_EQ(ReadString(kClassKey, nullptr), L"Test filter");
  // The path holds a space and a non-ASCII letter, and must come back unquoted and unchanged.
  EXPECT_EQ(ReadString(server, nullptr), L"C:\\dir with space\\f\u00e9.dll");
  EXPECT_EQ(ReadString(server, L"ThreadingModel"), L"Both");

  // Subkeys someone else added go too, deepest first.
  win32::RegistryKey deep;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, (server + L"\\a\\b\\c").c_str(), deep.Put()), ERROR_SUCCESS);
  // Closed before the removal, since a deleted key lingers until its last handle is closed.
  deep.reset();
  EXPECT_EQ(dshow::AMovieSetupUnregisterServer(kClass), S_OK);
  // Opening the top key is enough of a check: a registry key cannot be gone while its subkeys
  // remain.
  EXPECT_FALSE(KeyExists(kClassKey));
  EXPECT_EQ(dshow::AMovieSetupUnregisterServer(kClass), S_OK) << "nothing to remove is no failure";
}

}  // namespace
