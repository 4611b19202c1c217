#include "tools/setup/install_command.h"

#include "tools/setup/error_text.h"
#include "tools/setup/install_state.h"
#include "tools/setup/media_foundation_camera.h"
#include "tools/setup/picture_copies.h"
#include "tools/setup/producer_shortcut.h"
#include "tools/setup/registry_snapshot.h"
#include "tools/setup/report_lines.h"

namespace {

// The cameras' names, quoted and joined for one line.
std::wstring NameList(const CameraArchitecture& arch, int cameras, const bool* only = nullptr) {
  std::wstring list;
  for (int camera = kFirstCamera; camera <= cameras; ++camera) {
    if (only != nullptr && !only[camera - 1]) continue;
    list += (list.empty() ? L"\"" : L", \"") + RegisteredName(arch, camera) + L"\"";
  }
  return list;
}

// How one architecture's install went.
enum class ArchInstall {
  kInstalled,   // registered, and its device list shows every camera
  kUnchecked,   // registered, but the device list does not show them all, or could not be read
  kFailed,      // not registered (or only in part): the run is undone
};

// Registers one architecture and checks its device list.
ArchInstall InstallOne(const CameraArchitecture& arch, const InstallRequest& request) {
  const std::wstring name = arch.name;
  if (!FileExists(arch.CameraDll())) {
    Say(name + L": " + arch.CameraDll() +
        L" is missing next to quorvia-setup.exe; unpack the whole zip and run it from there");
    return ArchInstall::kFailed;
  }
  const ChildRun registration =
      RunRegsvr32(arch, arch.CameraDll(), false, request.any ? InstallCommandLine(request) : std::wstring());
  switch (registration.outcome) {
    case ChildRun::Outcome::kNotStarted:
      Say(name + L": " + arch.regsvr32 + L" could not be started (" +
          Win32ErrorText(registration.error, L"regsvr32.exe") + L")");
      return ArchInstall::kFailed;
    case ChildRun::Outcome::kTimedOut:
      Say(name + L": regsvr32 did not finish within " + Seconds(ChildTimeoutSeconds()) + L" and was stopped");
      return ArchInstall::kFailed;
    case ChildRun::Outcome::kExited:
      if (registration.exitCode != 0) {
        Say(name + L": regsvr32 failed with exit code " + std::to_wstring(registration.exitCode));
        return ArchInstall::kFailed;
      }
      break;
  }
  if (!request.any) {
    const DeviceListCheck check = CheckDeviceList(arch);
    switch (check.outcome) {
      case DeviceListCheck::Outcome::kListed:
        Say(name + L": installed; " + (arch.registryView == KEY_WOW64_64KEY ? L"64-bit" : L"32-bit") +
            L" apps list \"Quorvia Camera\"");
        return ArchInstall::kInstalled;
      case DeviceListCheck::Outcome::kNotListed:
        Say(name + L": registered, but the device list does not show \"Quorvia Camera\"" + ProbeExitNote(check));
        return ArchInstall::kUnchecked;
      default:
        Say(name + L": registered, but the device list could not be checked: " + ProbeFault(arch, check));
        return ArchInstall::kUnchecked;
    }
  }
  // The pictures go straight into the registry, never through a command line.
  for (int camera = kFirstCamera; camera <= request.cameras; ++camera) {
    if (!WritePicture(arch, camera, request.pictures[camera - 1])) {
      Say(name + L": the picture of camera " + std::to_wstring(camera) + L" could not be stored");
      return ArchInstall::kFailed;
    }
  }
  std::vector<int> cameras;
  for (int camera = kFirstCamera; camera <= request.cameras; ++camera) cameras.push_back(camera);
  const DeviceListCheck check = CheckDeviceList(arch, cameras);
  switch (check.outcome) {
    case DeviceListCheck::Outcome::kListed:
      Say(name + L": installed; " + (arch.registryView == KEY_WOW64_64KEY ? L"64-bit" : L"32-bit") +
          L" apps list " + NameList(arch, request.cameras));
      break;
    case DeviceListCheck::Outcome::kNotListed: {
      bool missing[kLastCamera] = {};
      for (int camera : cameras) missing[camera - 1] = !check.listed[camera - 1];
      Say(name + L": registered, but the device list does not show " + NameList(arch, request.cameras, missing) +
          ProbeExitNote(check));
      return ArchInstall::kUnchecked;
    }
    default:
      Say(name + L": registered, but the device list could not be checked: " + ProbeFault(arch, check));
      return ArchInstall::kUnchecked;
  }
  for (int camera = kFirstCamera; camera <= request.cameras; ++camera) {
    if (!request.pictures[camera - 1].empty()) {
      Say(L"   \"" + RegisteredName(arch, camera) + L"\" shows " + request.pictures[camera - 1] +
          L" while no producer sends frames");
    }
  }
  return ArchInstall::kInstalled;
}

// Puts the registry back as the snapshot found it, and says so.
void Undo(const RegistrySnapshot& before) {
  if (before.Restore()) {
    Say(L"Install failed, so what it did is undone: the cameras' registrations are as they were before");
  } else {
    Say(L"Install failed, and what it did could not all be undone: run quorvia-setup uninstall, then install");
  }
}

}  // namespace

int Install(const std::wstring& root, const CameraArchitecture* archs, int count, InstallRequest request) {
  if (!RequireAdministrator(L"install")) return 1;
  if (!request.any) {
    // Every camera registered (from this folder or another) is registered
    // again from here, so that none is left pointing elsewhere.
    std::wstring dropped;
    request = RegisteredRequest(root, archs, count, dropped);
    if (!dropped.empty()) Say(L"No longer shown, so the built-in notice shows instead: " + dropped);
  }
  // Media Foundation cameras of cameras no longer asked for go first, while
  // their source classes are still there (the Frame Server needs them), and
  // before the registry is kept: an undone install does not bring back the
  // record of a camera that is gone.
  if (request.cameras < kLastCamera) {
    const MediaFoundationCameraResult surplus = RemoveMediaFoundationCameras(archs[0], request.cameras + 1);
    if (!surplus.line.empty()) Say(surplus.line);
    if (!surplus.ok) {
      Say(L"Install stopped there: nothing else was changed; run quorvia-setup install again");
      return 1;
    }
  }
  RegistrySnapshot before;
  if (!TakeRegistration(before, archs, count)) {
    Say(L"Install changed nothing: the cameras' registrations could not be read to keep them");
    return 1;
  }
  // Each picture is registered as the copy kept here; a camera without one
  // keeps no copy.
  PictureCopies pictures;
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
    std::wstring& picture = request.pictures[camera - 1];
    const std::wstring kept = KeptPicturePath(root, camera);
    std::wstring error;
    if (camera <= request.cameras && !picture.empty()) {
      if (!pictures.Write(picture, kept, error)) {
        Say(L"Install changed nothing: " + error);
        pictures.Undo();
        return 1;
      }
      picture = kept;
    } else if (!pictures.Remove(kept)) {
      Say(L"Install changed nothing: " + kept + L" could not be deleted");
      pictures.Undo();
      return 1;
    }
  }
  bool ok = true;
  bool failed = false;
  for (int i = 0; i < count; ++i) {
    const ArchInstall outcome = InstallOne(archs[i], request);
    ok = ok && outcome == ArchInstall::kInstalled;
    failed = failed || outcome == ArchInstall::kFailed;
  }
  MediaFoundationCameraResult camera{true, std::wstring()};
  if (!failed) {
    // Each camera's own; a failure has removed those this run made.
    camera = InstallMediaFoundationCameras(archs[0], request);
    Say(camera.line);
  }
  if (failed || !camera.ok) {
    pictures.Undo();
    Undo(before);
    return 1;
  }
  // The cameras are in: a shortcut that could not be made fails install
  // without undoing them.
  // archs[0] is the machine's own architecture: x64 on 64-bit Windows.
  const ShortcutResult shortcut = AddProducerShortcut(archs[0].folder);
  Say(shortcut.line);
  return ok && shortcut.ok ? 0 : 1;
}

