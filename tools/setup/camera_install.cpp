/*
 * Finds, checks and changes the cameras' registrations in the registry, one architecture at a
 * time. ArchitecturesOf supplies the regsvr32 path, registry view and folder that the other
 * functions work with, and passing the view flag to each key they open keeps 32-bit and 64-bit
 * registrations apart. Registering is left to regsvr32 and listing devices to the probe; both run
 * as child processes under the same time limit. Key removal works directly on the registry, so it
 * needs no DLL.
 */
#include "tools/setup/camera_install.h"

#include <objbase.h>

#include <cwchar>
#include <string>
#include <vector>

#include "exchange/camera_identity.h"
#include "win32/registry_key.h"

namespace {

constexpr DWORD kDefaultChildTimeoutSeconds = 60;
constexpr wchar_t kPictureValue[] = L"Picture";  // as the camera reads it (filter/owner_picture.h)

// A GUID in braces is 38 characters, and the 39th holds the terminator.
std::wstring ClassText(int camera) {
  wchar_t text[39] = {};
  StringFromGUID2(CameraIdentityOf(camera).clsid, text, 39);
  return text;
}

std::wstring ClassKey(int camera) { return L"Software\\Classes\\CLSID\\" + ClassText(camera); }

// The camera's entry under the video input device category, named by the same class text as its
// class key.
std::wstring DeviceEntry(int camera) {
  return L"Software\\Classes\\CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance\\" + ClassText(camera);
}

// A string value of a key in the view; nothing when it cannot be read.
std::optional<std::wstring> ReadString(const CameraArchitecture& arch, const std::wstring& key, const wchar_t* value) {
  win32::RegistryKey opened;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | arch.registryView, opened.Put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The buffer is fixed, so a longer value counts as unreadable. RegGetValueW takes its size in
  // bytes, here 65536, and makes sure the text is terminated, so it can be read as a C string.
  std::vector<wchar_t> text(32768, L'\0');
  DWORD bytes = DWORD(text.size() * sizeof(wchar_t));
  if (RegGetValueW(opened.get(), nullptr, value, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(text.data());
}

std::wstring WindowsFolder() {
  wchar_t path[MAX_PATH] = {};
  GetWindowsDirectoryW(path, MAX_PATH);
  return path;
}

// True only for a 32-bit process on 64-bit Windows.
bool IsWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool Is64BitProcess() { return sizeof(void*) == 8; }

// How long a helper program may run. Hidden, for tests and very slow
// machines: QUORVIA_SETUP_TIMEOUT=seconds (1 to 3600).
DWORD ChildTimeoutMs() {
  wchar_t text[16] = {};
  const DWORD length = GetEnvironmentVariableW(L"QUORVIA_SETUP_TIMEOUT", text, 16);
  // The call returns 0 when the variable is unset, and the size it needs when the text does not
  // fit, so 16 or more means that the buffer holds nothing usable.
  if (length == 0 || length >= 16) return kDefaultChildTimeoutSeconds * 1000;
  wchar_t* end = nullptr;
  const unsigned long seconds = std::wcstoul(text, &end, 10);
  // "90" gives 90000 ms; "90s", "0" and "4000" fall back to the default, 60000 ms.
  const bool valid = end != text && *end == L'\0' && seconds >= 1 && seconds <= 3600;
  return (valid ? DWORD(seconds) : kDefaultChildTimeoutSeconds) * 1000;
}

}  // namespace

// Returns how many entries it filled. On a 32-bit system that is one and out[1] is left untouched,
// so callers must go by the count.
int ArchitecturesOf(const std::wstring& root, CameraArchitecture (&out)[2]) {
  const std::wstring windows = WindowsFolder();
  const bool system64 = Is64BitProcess() || IsWow64();
  int count = 0;
  if (system64) {
    // A 32-bit process reaches the 64-bit System32 only through Sysnative.
    const std::wstring native = Is64BitProcess() ? L"\\System32\\" : L"\\Sysnative\\";
    out[count++] = {L"x64", windows + native + L"regsvr32.exe", KEY_WOW64_64KEY, root + L"x64\\"};
    // On 64-bit Windows, SysWOW64 is the folder that holds the 32-bit programs.
    out[count++] = {L"x86", windows + L"\\SysWOW64\\regsvr32.exe", KEY_WOW64_32KEY, root + L"x86\\"};
  } else {
    out[count++] = {L"x86", windows + L"\\System32\\regsvr32.exe", KEY_WOW64_32KEY, root + L"x86\\"};
  }
  return count;
}

// Callers must tell three results apart: nothing means not registered, an empty string means a
// ghost, and anything else is the DLL's path.
std::optional<std::wstring> RegisteredPath(const CameraArchitecture& arch, int camera) {
  win32::RegistryKey key;
  const std::wstring server = ClassKey(camera) + L"\\InprocServer32";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, server.c_str(), 0, KEY_READ | arch.registryView, key.Put()) !=
      ERROR_SUCCESS) {
    // Without the server key, the device entry alone is a ghost all the same.
    win32::RegistryKey entry;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, DeviceEntry(camera).c_str(), 0, KEY_READ | arch.registryView, entry.Put()) ==
        ERROR_SUCCESS) {
      return std::wstring();
    }
    return std::nullopt;
  }
  std::vector<wchar_t> path(32768, L'\0');
  DWORD bytes = DWORD(path.size() * sizeof(wchar_t));
  // The null value name reads the key's default value, where COM keeps the server's path. If it
  // cannot be read, the key is still there, so the result is a ghost and not "nothing".
  if (RegGetValueW(key.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, path.data(), &bytes) != ERROR_SUCCESS) {
    return std::wstring();
  }
  return std::wstring(path.data());
}

std::wstring RegisteredName(const CameraArchitecture& arch, int camera) {
  const std::optional<std::wstring> name = ReadString(arch, DeviceEntry(camera), L"FriendlyName");
  return name && !name->empty() ? *name : std::wstring(CameraIdentityOf(camera).defaultName);
}

// A missing key, a missing value and an unreadable one all give the empty string.
std::wstring RegisteredPicture(const CameraArchitecture& arch, int camera) {
  return ReadString(arch, ClassKey(camera), kPictureValue).value_or(std::wstring());
}

bool WritePicture(const CameraArchitecture& arch, int camera, const std::wstring& path) {
  win32::RegistryKey key;
  // Opens the class key but never creates it, so the camera must already be registered in this
  // view. Creating it here would leave a class key with no server.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ClassKey(camera).c_str(), 0, KEY_SET_VALUE | arch.registryView, key.Put()) !=
      ERROR_SUCCESS) {
    return false;
  }
  if (path.empty()) {
    const LONG error = RegDeleteValueW(key.get(), kPictureValue);
    // A value that was not there is already in the wanted state, so this also counts as done.
    return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND;
  }
  // The size is in bytes and includes the terminator: a path of 10 characters is stored as 22
  // bytes.
  return RegSetValueExW(key.get(), kPictureValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                        DWORD((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool FileExists(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Asks for the right to create subkeys and closes the key again, so the test itself changes
// nothing.
bool CanWriteMachineClasses() {
  win32::RegistryKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID", 0, KEY_CREATE_SUB_KEY, key.Put()) ==
         ERROR_SUCCESS;
}

DWORD ChildTimeoutSeconds() { return ChildTimeoutMs() / 1000; }

ChildRun RunRegsvr32(const CameraArchitecture& arch, const std::wstring& dll, bool unregister,
                     const std::wstring& installOptions) {
  // The options hold only camera counts and names that the request has
  // checked to be free of quotes.
  const std::wstring install = installOptions.empty() ? L"" : L"/i:\"" + installOptions + L"\" ";
  // Without /s, regsvr32 shows its result in a message box and waits for someone to close it,
  // which here would last until the time-out. The quotes keep paths with spaces in one piece.
  return RunChild(L"\"" + arch.regsvr32 + L"\" /s " + (unregister ? L"/u " : L"") + install + L"\"" + dll + L"\"",
                  ChildTimeoutMs());
}

DeviceListCheck CheckDeviceList(const CameraArchitecture& arch, const std::vector<int>& cameras) {
  if (!FileExists(arch.Probe())) return {DeviceListCheck::Outcome::kProbeMissing};
  // Starting a process of the other architecture can fail for a moment
  // while the system is busy; a second try tells that from a real fault.
  ChildRun run;
  // Up to three tries, 200 ms apart, and only when the process did not start. A time-out is not
  // tried again, since each try could take the full limit.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) Sleep(200);
    run = RunChild(L"\"" + arch.Probe() + L"\" devices", ChildTimeoutMs());
    if (run.outcome != ChildRun::Outcome::kNotStarted) break;
  }
  switch (run.outcome) {
    case ChildRun::Outcome::kNotStarted:
      return {DeviceListCheck::Outcome::kProbeNotStarted, run.error};
    case ChildRun::Outcome::kTimedOut:
      return {DeviceListCheck::Outcome::kProbeTimedOut};
    case ChildRun::Outcome::kExited:
      break;
  }
  // The probe prints each device's name and class; the class is the
  // camera's own, whatever it is named.
  DeviceListCheck check{DeviceListCheck::Outcome::kListed};
  for (int camera : cameras) {
    // Numbers outside the range are skipped, which keeps the index into listed within its eight
    // places; camera 3 uses listed[2].
    if (!IsCameraNumber(camera)) continue;
    const std::wstring wide = ClassText(camera);
    const std::string classText(wide.begin(), wide.end());  // ASCII
    // The search is exact, so it relies on the probe printing the class as StringFromGUID2 does,
    // with braces and capital hex digits.
    check.listed[camera - 1] = run.output.find(classText) != std::string::npos;
    if (!check.listed[camera - 1]) {
      check.outcome = DeviceListCheck::Outcome::kNotListed;
      check.detail = run.exitCode;
    }
  }
  return check;
}

std::vector<std::wstring> RegistrationKeyPaths() {
  std::vector<std::wstring> paths;
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
    paths.push_back(ClassKey(camera));
    paths.push_back(DeviceEntry(camera));
  }
  return paths;
}

// Carries on after a failure, so that one locked key does not keep the others from being deleted.
// Keys that are already gone count as removed, so it can be run again.
bool RemoveRegistrationKeys(const CameraArchitecture& arch) {
  bool clean = true;
  for (const std::wstring& full : RegistrationKeyPaths()) {
    // Open the parent in the architecture's view, then delete the subtree.
    const size_t split = full.rfind(L'\\');
    win32::RegistryKey parent;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, full.substr(0, split).c_str(), 0,
                                      KEY_ALL_ACCESS | arch.registryView, parent.Put());
    if (opened == ERROR_FILE_NOT_FOUND) continue;
    if (opened != ERROR_SUCCESS) {
      clean = false;
      continue;
    }
    // Naming the last path part deletes that key along with everything below it, while its
    // siblings under the shared parent stay.
    const LONG deleted = RegDeleteTreeW(parent.get(), full.substr(split + 1).c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) clean = false;
  }
  return clean;
}
