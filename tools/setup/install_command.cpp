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

// What a failed install puts back, and in which order: the Media Foundation
// cameras this run made go while their source classes are still there, the
// pictures and the registry come back as they were, then the cameras this
// run removed are made again under their names (their classes are back),
// and a camera it made and could not remove is recorded as left behind.
// Says "undone" only when all of it is.
void Undo(const RegistrySnapshot& before, PictureCopies& pictures, const CameraJournal& journal) {
  std::vector<CameraChange> stayed;
  const MediaFoundationCameraResult removed = RemoveMadeCameras(journal, stayed);
  if (!removed.line.empty()) Say(removed.line);
  const bool picturesBack = pictures.Undo();
  const bool restored = before.Restore();
  const MediaFoundationCameraResult remade = RemakeRemovedCameras(journal);
  if (!remade.line.empty()) Say(remade.line);
  // After the registry's undoing, which puts setup's record back as it was.
  const MediaFoundationCameraResult left = RecordLeftBehindCameras(stayed);
  if (!left.line.empty()) Say(left.line);
  if (restored && picturesBack && removed.ok && remade.ok) {
    Say(L"Install failed, so what it did is undone: the cameras' registrations" +
        std::wstring(journal.empty() ? L"" : L" and Media Foundation cameras") + L" are as they were before");
  } else {
    Say(std::wstring(L"Install failed, and what it did could not all be undone") +
        (restored ? L"" : L" (the registrations could not all be put back)") +
        (picturesBack ? L"" : L" (the cameras' pictures could not all be put back)") +
        L": run quorvia-setup uninstall, then install");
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
  // The registry as it was, setup's record of the cameras with it, before
  // anything changes; and the names the Media Foundation cameras were made
  // with, before registration renames them.
  RegistrySnapshot before;
  if (!TakeRegistration(before, archs, count)) {
    Say(L"Install changed nothing: the cameras' registrations could not be read to keep them");
    return 1;
  }
  const std::vector<std::wstring> madeNames = MadeCameraNames(archs[0]);
  CameraJournal journal;
  PictureCopies pictures;
  // Media Foundation cameras of cameras no longer asked for go first, while
  // their source classes are still there (the Frame Server needs them); a
  // failed install makes them again.
  if (request.cameras < kLastCamera) {
    const MediaFoundationCameraResult surplus = RemoveMediaFoundationCameras(archs[0], request.cameras + 1, &journal);
    if (!surplus.line.empty()) Say(surplus.line);
    if (!surplus.ok) {
      Undo(before, pictures, journal);
      return 1;
    }
  }
  // Each picture is registered as the copy kept here; a camera without one
  // keeps no copy.
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
    std::wstring& picture = request.pictures[camera - 1];
    const std::wstring kept = KeptPicturePath(root, camera);
    std::wstring error;
    const bool done = camera <= request.cameras && !picture.empty() ? pictures.Write(picture, kept, error)
                                                                     : pictures.Remove(kept);
    if (!done) {
      if (error.empty()) error = kept + L" could not be deleted";
      if (journal.empty()) {
        if (pictures.Undo()) {
          Say(L"Install changed nothing: " + error);
        } else {
          Say(L"Install failed: " + error + L", and the cameras' pictures could not all be put back: run quorvia-setup install again");
        }
      } else {
        Say(L"Install failed: " + error);
        Undo(before, pictures, journal);
      }
      return 1;
    }
    if (camera <= request.cameras && !picture.empty()) picture = kept;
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
    // Each camera's own, under its name; a renamed one replaces the old.
    camera = InstallMediaFoundationCameras(archs[0], request, madeNames, journal);
    Say(camera.line);
  }
  if (failed || !camera.ok) {
    Undo(before, pictures, journal);
    return 1;
  }
  // The cameras are in: a shortcut that could not be made fails install
  // without undoing them.
  // archs[0] is the machine's own architecture: x64 on 64-bit Windows.
  const ShortcutResult shortcut = AddProducerShortcut(archs[0].folder);
  Say(shortcut.line);
  return ok && shortcut.ok ? 0 : 1;
}

