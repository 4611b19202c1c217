// quorvia-setup: installs, checks and removes Quorvia Camera for every
// architecture this Windows runs, from the folder the package was unpacked
// into (the tool sits beside the x64\ and x86\ folders).
//   quorvia-setup install | uninstall | status
// Exit codes: 0 all is well, 1 something is wrong (the reason is printed),
// 2 bad arguments.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/setup/camera_install.h"

namespace {

constexpr char kUsage[] =
    "usage: quorvia-setup install | uninstall | status\n"
    "  install    register the camera for x64 and x86 apps (as administrator)\n"
    "  uninstall  remove it, and any registration left pointing at a missing file\n"
    "  status     say, per architecture, whether it is registered, where, and listed\n";

std::wstring ToolFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.rfind(L'\\') + 1);
}

bool RequireAdministrator(const char* action) {
  if (CanWriteMachineClasses()) return true;
  std::printf("Access denied: %s needs administrator rights. Right-click the command prompt, choose \"Run as "
              "administrator\", and run quorvia-setup again.\n",
              action);
  return false;
}

// One architecture's state as status prints it; true when all is well.
bool ReportStatus(const CameraArchitecture& arch) {
  const std::optional<std::wstring> path = RegisteredPath(arch);
  if (!path) {
    std::printf("%ls: not registered\n", arch.name);
    return false;
  }
  if (path->empty()) {
    std::printf("%ls: registered without a file (a ghost entry); run quorvia-setup uninstall, then install\n",
                arch.name);
    return false;
  }
  const bool exists = FileExists(*path);
  const std::optional<bool> listed = DeviceListed(arch);
  std::printf("%ls: registered at %ls (%s); %s\n", arch.name, path->c_str(),
              exists ? "the file is there" : "the file is MISSING: a ghost camera",
              !listed ? "the device list could not be read (probe.exe missing, or it would not start)"
                      : *listed ? "\"Quorvia Camera\" is in the device list" : "\"Quorvia Camera\" is NOT in the device list");
  if (!exists) std::printf("   run quorvia-setup uninstall to remove it, then install from the new folder\n");
  return exists && listed.value_or(false);
}

int Install(const CameraArchitecture* archs, int count) {
  if (!RequireAdministrator("install")) return 1;
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    const CameraArchitecture& arch = archs[i];
    if (!FileExists(arch.CameraDll())) {
      std::printf("%ls: %ls is missing next to quorvia-setup.exe; unpack the whole zip and run it from there\n",
                  arch.name, arch.CameraDll().c_str());
      ok = false;
      continue;
    }
    const std::optional<DWORD> code = RunRegsvr32(arch, arch.CameraDll(), false);
    if (!code || *code != 0) {
      if (code) {
        std::printf("%ls: regsvr32 failed with exit code %lu\n", arch.name, *code);
      } else {
        std::printf("%ls: %ls could not be started\n", arch.name, arch.regsvr32.c_str());
      }
      ok = false;
      continue;
    }
    const std::optional<bool> listed = DeviceListed(arch);
    if (listed.value_or(false)) {
      std::printf("%ls: installed; %ls apps list \"Quorvia Camera\"\n", arch.name,
                  arch.registryView == KEY_WOW64_64KEY ? L"64-bit" : L"32-bit");
    } else {
      std::printf("%ls: registered, but the device list does not show \"Quorvia Camera\"\n", arch.name);
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

int Uninstall(const CameraArchitecture* archs, int count) {
  if (!RequireAdministrator("uninstall")) return 1;
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    const CameraArchitecture& arch = archs[i];
    const std::optional<std::wstring> path = RegisteredPath(arch);
    if (path && FileExists(*path)) {
      const std::optional<DWORD> code = RunRegsvr32(arch, *path, true);
      if (!code || *code != 0) std::printf("%ls: regsvr32 /u failed; removing the keys directly\n", arch.name);
    }
    // Whatever regsvr32 left, and any ghost pointing at a missing file.
    if (!RemoveRegistrationKeys(arch)) {
      std::printf("%ls: some registration keys could not be removed\n", arch.name);
      ok = false;
    } else {
      std::printf("%ls: %s\n", arch.name,
                  !path                 ? "not registered; nothing to remove"
                  : FileExists(*path)   ? "uninstalled"
                                        : "removed a registration that pointed at a missing file");
    }
  }
  return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc == 2 ? argv[1] : L"";
  CameraArchitecture archs[2];
  const int count = ArchitecturesOf(ToolFolder(), archs);
  if (command == L"install") return Install(archs, count);
  if (command == L"uninstall") return Uninstall(archs, count);
  if (command == L"status") {
    bool ok = true;
    for (int i = 0; i < count; ++i) ok = ReportStatus(archs[i]) && ok;
    return ok ? 0 : 1;
  }
  std::fputs(kUsage, command == L"--help" ? stdout : stderr);
  return command == L"--help" ? 0 : 2;
}
