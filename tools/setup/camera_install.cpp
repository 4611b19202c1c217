#include "tools/setup/camera_install.h"

#include <string>
#include <vector>

#include "win32/registry_key.h"
#include "win32/unique_handle.h"

namespace {

const wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{8E14549A-DB61-4309-AAA1-3578E927E933}";
const wchar_t kDeviceEntry[] =
    L"Software\\Classes\\CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance\\"
    L"{8E14549A-DB61-4309-AAA1-3578E927E933}";
constexpr DWORD kProcessTimeoutMs = 60000;

std::wstring WindowsFolder() {
  wchar_t path[MAX_PATH] = {};
  GetWindowsDirectoryW(path, MAX_PATH);
  return path;
}

bool IsWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool Is64BitProcess() { return sizeof(void*) == 8; }

// Runs a command line to its end; its exit code and what it printed.
std::optional<DWORD> RunCapturing(std::wstring commandLine, std::string* output) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return std::nullopt;
  win32::UniqueHandle reader(readEnd), writer(writeEnd);
  SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writer.get();
  startup.hStdError = writer.get();
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info)) {
    return std::nullopt;
  }
  win32::UniqueHandle process(info.hProcess), thread(info.hThread);
  writer.reset();
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(reader.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    if (output != nullptr) output->append(buffer, read);
  }
  WaitForSingleObject(process.get(), kProcessTimeoutMs);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return std::nullopt;
  return code;
}

}  // namespace

int ArchitecturesOf(const std::wstring& root, CameraArchitecture (&out)[2]) {
  const std::wstring windows = WindowsFolder();
  const bool system64 = Is64BitProcess() || IsWow64();
  int count = 0;
  if (system64) {
    // A 32-bit process reaches the 64-bit System32 only through Sysnative.
    const std::wstring native = Is64BitProcess() ? L"\\System32\\" : L"\\Sysnative\\";
    out[count++] = {L"x64", windows + native + L"regsvr32.exe", KEY_WOW64_64KEY, root + L"x64\\"};
    out[count++] = {L"x86", windows + L"\\SysWOW64\\regsvr32.exe", KEY_WOW64_32KEY, root + L"x86\\"};
  } else {
    out[count++] = {L"x86", windows + L"\\System32\\regsvr32.exe", KEY_WOW64_32KEY, root + L"x86\\"};
  }
  return count;
}

std::optional<std::wstring> RegisteredPath(const CameraArchitecture& arch) {
  win32::RegistryKey key;
  const std::wstring server = std::wstring(kClassKey) + L"\\InprocServer32";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, server.c_str(), 0, KEY_READ | arch.registryView, key.Put()) !=
      ERROR_SUCCESS) {
    // Without the server key, the device entry alone is a ghost all the same.
    win32::RegistryKey entry;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceEntry, 0, KEY_READ | arch.registryView, entry.Put()) ==
        ERROR_SUCCESS) {
      return std::wstring();
    }
    return std::nullopt;
  }
  std::vector<wchar_t> path(32768, L'\0');
  DWORD bytes = DWORD(path.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, path.data(), &bytes) != ERROR_SUCCESS) {
    return std::wstring();
  }
  return std::wstring(path.data());
}

bool FileExists(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CanWriteMachineClasses() {
  win32::RegistryKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID", 0, KEY_CREATE_SUB_KEY, key.Put()) ==
         ERROR_SUCCESS;
}

std::optional<DWORD> RunRegsvr32(const CameraArchitecture& arch, const std::wstring& dll, bool unregister) {
  return RunCapturing(L"\"" + arch.regsvr32 + L"\" /s " + (unregister ? L"/u " : L"") + L"\"" + dll + L"\"",
                      nullptr);
}

std::optional<bool> DeviceListed(const CameraArchitecture& arch) {
  if (!FileExists(arch.Probe())) return std::nullopt;
  // Starting a process of the other architecture can fail for a moment
  // while the system is busy; a second try tells that from a real fault.
  for (int attempt = 0; attempt < 3; ++attempt, Sleep(200)) {
    std::string output;
    if (RunCapturing(L"\"" + arch.Probe() + L"\" devices", &output)) {
      return output.find("Quorvia Camera") != std::string::npos;
    }
  }
  return std::nullopt;
}

bool RemoveRegistrationKeys(const CameraArchitecture& arch) {
  bool clean = true;
  for (const wchar_t* path : {kClassKey, kDeviceEntry}) {
    // Open the parent in the architecture's view, then delete the subtree.
    const std::wstring full = path;
    const size_t split = full.rfind(L'\\');
    win32::RegistryKey parent;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, full.substr(0, split).c_str(), 0,
                                      KEY_ALL_ACCESS | arch.registryView, parent.Put());
    if (opened == ERROR_FILE_NOT_FOUND) continue;
    if (opened != ERROR_SUCCESS) {
      clean = false;
      continue;
    }
    const LONG deleted = RegDeleteTreeW(parent.get(), full.substr(split + 1).c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) clean = false;
  }
  return clean;
}
