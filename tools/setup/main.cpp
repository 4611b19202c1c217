// quorvia-setup: installs, checks and removes Quorvia Camera (one camera,
// or up to eight with their own names and pictures) for every architecture
// this Windows runs, from the folder the package was unpacked into (the
// tool sits beside the x64\ and x86\ folders), with Windows 11's Media
// Foundation camera and the Start menu's "Quorvia Producer" shortcut.
//   quorvia-setup install [options] | uninstall | status     (in any case, as on Windows)
// Exit codes: 0 all is well, 1 something is wrong (the reason is printed),
// 2 bad arguments. One thread.
#include <windows.h>

#include <string>
#include <vector>

#include "stream/picture_file.h"
#include "tools/setup/camera_install.h"
#include "console/console_text.h"
#include "tools/setup/install_command.h"
#include "tools/setup/install_request.h"
#include "tools/setup/media_foundation_camera.h"
#include "tools/setup/picture_copies.h"
#include "tools/setup/producer_shortcut.h"
#include "tools/setup/report_lines.h"

namespace {

constexpr wchar_t kUsage[] =
    L"usage: quorvia-setup install | uninstall | status\n"
    L"  install [options]\n"
    L"             register the camera for x64 and x86 apps (as administrator)\n"
    L"    --cameras N        register cameras 1 to N (1 to 8), and no others\n"
    L"    --name K=NAME      camera K's name (default \"Quorvia Camera\", \"Quorvia Camera K\")\n"
    L"    --picture PATH     the PNG, JPEG or BMP picture every camera shows while no\n"
    L"                       producer sends frames, instead of the built-in notice\n"
    L"    --picture K=PATH   camera K's own picture\n"
    L"             (without options: every camera registered now, again from this folder)\n"
    L"  uninstall  remove every camera, and any registration left pointing at a missing file\n"
    L"  status     say, per architecture and camera, whether it is registered, where, listed,\n"
    L"             and which picture it shows\n";

std::wstring ToolFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.rfind(L'\\') + 1);
}

// The Media Foundation camera's line (archs[0] is x64 where there is one);
// true when all is well.
bool SayMediaFoundation(const MediaFoundationCameraResult& result) {
  Say(result.line);
  return result.ok;
}

// What a registered picture shows, for status; false when it cannot be
// shown and the built-in notice shows instead.
bool DescribePicture(const std::wstring& picture, std::wstring& text) {
  if (picture.empty()) {
    text = L"the built-in notice";
    return true;
  }
  if (LoadPictureFile(picture) != nullptr) {
    text = picture;
    return true;
  }
  text = picture + L" cannot be shown (missing, not a PNG, or over 4096 x 4096): the built-in notice shows";
  return false;
}

// One architecture's state as status prints it; true when all is well. One
// camera under its own name without a picture is reported as it always
// has been; otherwise every camera gets its own line and its picture.
bool ReportStatus(const CameraArchitecture& arch) {
  const std::wstring archName = arch.name;
  std::vector<int> registered;
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
    if (RegisteredPath(arch, camera)) registered.push_back(camera);
  }
  if (registered.empty()) {
    Say(archName + L": not registered");
    return false;
  }
  const bool plain = registered.size() == 1 && registered[0] == 1 && RegisteredPicture(arch, 1).empty() &&
                     RegisteredName(arch, 1) == CameraIdentityOf(1).defaultName;
  const DeviceListCheck check = CheckDeviceList(arch, registered);
  bool ok = true;
  for (int camera : registered) {
    const std::wstring name = RegisteredName(arch, camera);
    const std::wstring label = plain ? archName : archName + L" camera " + std::to_wstring(camera);
    const std::wstring path = RegisteredPath(arch, camera).value_or(std::wstring());
    if (path.empty()) {
      Say(label + L": registered without a file (a ghost entry); run quorvia-setup uninstall, then install");
      ok = false;
      continue;
    }
    const bool exists = FileExists(path);
    const bool listed = check.outcome == DeviceListCheck::Outcome::kListed ||
                        (check.outcome == DeviceListCheck::Outcome::kNotListed && check.listed[camera - 1]);
    std::wstring listText;
    if (listed) {
      listText = L"\"" + name + L"\" is in the device list";
    } else if (check.outcome == DeviceListCheck::Outcome::kNotListed) {
      listText = L"\"" + name + L"\" is NOT in the device list" + ProbeExitNote(check);
    } else {
      listText = L"the device list could not be read: " + ProbeFault(arch, check);
    }
    Say(label + L": registered at " + path + L" (" +
        (exists ? L"the file is there" : L"the file is MISSING: a ghost camera") + L"); " + listText);
    if (!exists) Say(L"   run quorvia-setup uninstall to remove it, then install from the new folder");
    if (!plain) {
      std::wstring pictureText;
      if (!DescribePicture(RegisteredPicture(arch, camera), pictureText)) ok = false;
      Say(L"   picture: " + pictureText);
    }
    ok = ok && exists && listed;
  }
  return ok;
}

int Uninstall(const std::wstring& root, const CameraArchitecture* archs, int count) {
  if (!RequireAdministrator(L"uninstall")) return 1;
  // The Media Foundation cameras go first: a camera whose source's class
  // is gone could never be opened nor removed again.
  const MediaFoundationCameraResult removed = RemoveMediaFoundationCameras(archs[0]);
  Say(removed.line);
  if (!removed.ok) {
    Say(L"Nothing else was removed, so that the camera can still be removed: run quorvia-setup uninstall again");
    return 1;
  }
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    const CameraArchitecture& arch = archs[i];
    const std::wstring name = arch.name;
    // Any camera's file unregisters them all; the first one there will do.
    std::optional<std::wstring> path;
    for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
      std::optional<std::wstring> registered = RegisteredPath(arch, camera);
      if (registered && (!path || (!FileExists(*path) && FileExists(*registered)))) path = registered;
    }
    if (path && FileExists(*path)) {
      const ChildRun run = RunRegsvr32(arch, *path, true);
      if (run.outcome != ChildRun::Outcome::kExited || run.exitCode != 0) {
        Say(name + L": regsvr32 /u " +
            (run.outcome == ChildRun::Outcome::kTimedOut
                 ? L"did not finish within " + Seconds(ChildTimeoutSeconds()) + L" and was stopped"
                 : std::wstring(L"failed")) +
            L"; removing the keys directly");
      }
    }
    // Whatever regsvr32 left, and any ghost pointing at a missing file.
    if (!RemoveRegistrationKeys(arch)) {
      Say(name + L": some registration keys could not be removed");
      ok = false;
    } else {
      Say(name + L": " +
          (!path               ? L"not registered; nothing to remove"
           : FileExists(*path) ? L"uninstalled"
                               : L"removed a registration that pointed at a missing file"));
    }
  }
  ok = SayMediaFoundation(RemoveSourceClass()) && ok;
  const ShortcutResult shortcut = RemoveProducerShortcut();
  Say(shortcut.line);
  ok = shortcut.ok && ok;
  if (!RemoveKeptPictures(root)) {
    Say(L"The cameras' pictures in " + root + L"pictures could not all be deleted");
    ok = false;
  }
  return ok ? 0 : 1;
}

int Status(const CameraArchitecture* archs, int count) {
  bool ok = true;
  for (int i = 0; i < count; ++i) ok = ReportStatus(archs[i]) && ok;
  ok = SayMediaFoundation(MediaFoundationCameraStatus(archs[0])) && ok;
  const ShortcutResult shortcut = ProducerShortcutStatus();
  Say(shortcut.line);
  ok = shortcut.ok && ok;
  return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc == 2 || (argc > 2 && SameWord(argv[1], L"install")) ? argv[1] : L"";
  CameraArchitecture archs[2];
  const int count = ArchitecturesOf(ToolFolder(), archs);
  if (SameWord(command, L"install")) {
    InstallRequest request;
    std::wstring error;
    if (!ParseInstallRequest(argc, argv, 2, request, error)) {
      WriteText(L"quorvia-setup: " + error + L"\n" + kUsage, true);
      return 2;
    }
    return Install(ToolFolder(), archs, count, request);
  }
  if (SameWord(command, L"uninstall")) return Uninstall(ToolFolder(), archs, count);
  if (SameWord(command, L"status")) return Status(archs, count);
  const bool help = SameWord(command, L"--help") || SameWord(command, L"-h") || SameWord(command, L"/?");
  WriteText(kUsage, !help);
  return help ? 0 : 2;
}
