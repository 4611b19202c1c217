/*
 * Makes, removes, restores and reports the Media Foundation cameras, through a creation function
 * looked up at run time; where it is absent, install, uninstall and status report success with a
 * note. A camera is found by its number and name together, so setup's records of names and links
 * tie one run to the next. Installing notes in a CameraJournal what it made and what it removed.
 * RemoveMadeCameras and RemakeRemovedCameras undo those two halves, and RecordLeftBehindCameras
 * keeps what could not be undone for a later uninstall. Results carry an ok flag and the lines to
 * print.
 */
#include "tools/setup/media_foundation_camera.h"

#include <windows.h>
#include <mferror.h>

#include "exchange/camera_identity.h"
#include "tools/setup/error_text.h"
#include "tools/setup/folder_access.h"
#include "tools/setup/global_name_check.h"
#include "tools/setup/virtual_camera_calls.h"
#include "tools/setup/virtual_camera_records.h"
#include "win32/com_apartment.h"
#include "win32/registry_key.h"

namespace {

constexpr wchar_t kNeedsWindows11[] =
    L"Media Foundation camera: needs Windows 11 (MFCreateVirtualCamera is not on this system); DirectShow apps "
    L"see their cameras as before";

// Breaks go between lines only, so a single line stays as it is and no lines give an empty text.
std::wstring Joined(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const std::wstring& line : lines) text += (text.empty() ? L"" : L"\n") + line;
  return text;
}

std::wstring AppsList(const std::wstring& name) {
  return L"\"" + name + L"\" with \"Windows Virtual Camera\" added to its name";
}

// The name camera k was made with: as recorded, else as registered now.
std::wstring NameOf(const CameraArchitecture& arch, int camera) {
  // The record comes first because registration may already hold a new name, and opening under
  // that name would reach another camera than the one that was made.
  const std::wstring recorded = RecordedName(camera);
  return recorded.empty() ? RegisteredName(arch, camera) : recorded;
}

// Removes camera k when setup recorded it; a line for the user, false when
// it is still there. A camera that was there goes into `journal`.
bool RemoveRecordedCamera(CreateVirtualCameraFunction create, int camera, const std::wstring& name,
                          std::vector<std::wstring>& lines, CameraJournal* journal) {
  OpenedCamera opened(create, camera, name);
  if (FAILED(opened.opened())) {
    lines.push_back(CallFailure(camera, L"MFCreateVirtualCamera", opened.opened()));
    return false;
  }
  // Settled before Remove: only a camera that was really there belongs in the journal, or undoing
  // would make one that never existed.
  const bool existed = !opened.existingLink().empty();
  const HRESULT removed = opened.Remove();
  if (FAILED(removed)) {
    lines.push_back(CallFailure(camera, L"Remove", removed));
    return false;
  }
  // Noted before the record is touched, so the camera can be made again even when forgetting it
  // fails. The link stays empty because a remade camera gets its link from Start.
  if (existed && journal != nullptr) journal->removed.push_back({camera, name, L""});
  // The record goes only after Remove has succeeded; while the camera may still exist, the next
  // run needs the record to find it by name.
  if (!ForgetCamera(camera)) {
    lines.push_back(CameraLinePrefix(camera) + L"removed, but setup's record of it could not be");
    return false;
  }
  lines.push_back(CameraLinePrefix(camera) + L"removed");
  if (existed) lines.push_back(kRemovalWarning);
  return true;
}

// Removes the camera a failed install left behind for camera k, when one is
// recorded, and its record; one that is gone already just loses its record.
// A line for the user; false when it is still there.
bool RemoveLeftBehindCamera(CreateVirtualCameraFunction create, int camera, std::vector<std::wstring>& lines) {
  const std::wstring name = RecordedName(camera, CameraRecord::kLeftBehind);
  // No record means nothing was left behind, which counts as success, so callers can ask for every
  // camera number.
  if (name.empty()) return true;
  OpenedCamera opened(create, camera, name);
  if (FAILED(opened.opened())) {
    lines.push_back(CallFailure(camera, L"MFCreateVirtualCamera", opened.opened()) + L" (for \"" + name +
                    L"\", which a failed install left behind)");
    return false;
  }
  if (!opened.existingLink().empty()) {
    if (const HRESULT removed = opened.Remove(); FAILED(removed)) {
      lines.push_back(CallFailure(camera, L"Remove", removed) + L" (for \"" + name +
                      L"\", which a failed install left behind)");
      return false;
    }
    lines.push_back(CameraLinePrefix(camera) + L"\"" + name + L"\", which a failed install left behind, is removed");
  }
  // Reached also when the camera had no link any more, so a stale record does not come up again at
  // each status and uninstall.
  if (!ForgetCamera(camera, CameraRecord::kLeftBehind)) {
    lines.push_back(CameraLinePrefix(camera) + L"setup's record of \"" + name + L"\" could not be removed");
    return false;
  }
  return true;
}

std::wstring AccessAdvice(const std::wstring& folder) {
  std::wstring trimmed = folder;
  if (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
  // The advice names the account as S-1-5-19, the well-known identifier of LOCAL SERVICE, which is
  // the same in every display language; (OI)(CI) passes the read right on to files and subfolders.
  return CameraLinePrefix(1) + L"NOT registered: the Frame Server runs as LOCAL SERVICE and may not read " + trimmed +
         L", so Media Foundation apps would fail to open the camera (E_ACCESSDENIED). Unpack the package under "
         L"C:\\Program Files, or run:  icacls \"" +
         trimmed + L"\" /grant *S-1-5-19:(OI)(CI)RX  then install again";
}

// The folder check's failure, or an empty line when LOCAL SERVICE may read.
std::wstring FolderFault(const std::wstring& folder) {
  const FolderReadCheck check = CheckLocalServiceRead(folder);
  switch (check.outcome) {
    case FolderReadCheck::Outcome::kMayRead:
      return {};
    case FolderReadCheck::Outcome::kMayNotRead:
      return AccessAdvice(folder);
    // An unreadable answer is a fault as well: install stops here rather than make a camera that
    // apps might fail to open.
    default:
      return CameraLinePrefix(1) + L"NOT registered: the access of " + folder + L" could not be read (error " +
             std::to_wstring(check.error) + L")";
  }
}

// Deletes every camera's source class in one registry view; true when they are gone.
bool RemoveSourceClassesIn(REGSAM view) {
  win32::RegistryKey classes;
  const LONG opened =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID", 0, KEY_ALL_ACCESS | view, classes.Put());
  // Without the parent key no class can be there, so this view is already done.
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  if (opened != ERROR_SUCCESS) return false;
  bool removed = true;
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
    // RegDeleteTreeW takes the class with its subkeys. A class that is missing counts as removed,
    // and a failure does not stop the loop, so the other cameras' classes still go.
    const LONG deleted = RegDeleteTreeW(classes.get(), CameraSourceId(camera).c_str());
    removed = removed && (deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND);
  }
  return removed;
}

// Only asks whether the key opens for reading in this view; any error counts as not registered,
// not just a missing key.
bool SourceClassRegistered(REGSAM view, int camera) {
  win32::RegistryKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, SourceClassKey(camera).c_str(), 0, KEY_READ | view, key.Put()) ==
         ERROR_SUCCESS;
}

// Makes camera k under `name`, or starts it again when it is there, and
// records it; a line for the user, false on any failure. `existed` says
// whether it was there before, `started` whether it is there now (and
// `link` is its link then).
bool MakeCamera(CreateVirtualCameraFunction create, int camera, const std::wstring& name, bool& existed,
                bool& started, std::wstring& link, std::vector<std::wstring>& lines) {
  OpenedCamera opened(create, camera, name);
  // Read before Start, which is what brings a missing camera into being. The caller relies on it
  // to tell a camera this run made from one it merely started again.
  existed = !opened.existingLink().empty();
  const HRESULT result = opened.Start(link);
  // Also false when Start ends in MF_E_ATTRIBUTENOTFOUND. The caller then journals nothing, so a
  // new camera without a link has to be removed right here.
  started = SUCCEEDED(result);
  if (FAILED(result)) {
    // The user is told which call failed: a failed opening also surfaces through Start's result,
    // so it is sorted out first.
    if (FAILED(opened.opened())) {
      lines.push_back(CallFailure(camera, L"MFCreateVirtualCamera", result));
    } else if (result == MF_E_ATTRIBUTENOTFOUND) {
      // A camera that started but shows no link is not left behind, unless it was there before.
      if (!existed) opened.Remove();
      lines.push_back(CameraLinePrefix(camera) + L"Start succeeded, but the camera has no symbolic link: it was " +
                      (existed ? L"left as it was" : L"not made"));
    } else {
      lines.push_back(CallFailure(camera, L"Start", result));
    }
    return false;
  }
  // A failure here returns false with started still true: the camera exists, and the caller must
  // journal it so that it can be undone.
  if (!RecordCamera(camera, link, name)) {
    lines.push_back(CameraLinePrefix(camera) + (existed ? L"there (" : L"made (") + link +
                    L"), but setup could not record it for status");
    return false;
  }
  lines.push_back(CameraLinePrefix(camera) + (existed ? L"there for all users (" : L"made for all users (") + link +
                  L"); Media Foundation apps (the Camera app, new Windows apps) list " + AppsList(name));
  return true;
}

}  // namespace

// The path is relative to HKEY_LOCAL_MACHINE and the same for both architectures; the view flag
// given when opening it picks the 64-bit or 32-bit copy.
std::wstring SourceClassKey(int camera) { return L"Software\\Classes\\CLSID\\" + CameraSourceId(camera); }

// Camera k's name is at index k - 1, the layout InstallMediaFoundationCameras expects of
// previousNames. Call it before installing: MakeCamera overwrites the recorded names, and the old
// ones could then no longer be found for removal.
std::vector<std::wstring> MadeCameraNames(const CameraArchitecture& arch) {
  std::vector<std::wstring> names;
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) names.push_back(NameOf(arch, camera));
  return names;
}

// Makes cameras 1 to request.cameras and retires those made under earlier names. It stops at the
// first failure and leaves what it did so far in journal, so a caller that gets false has to undo
// from there; nothing is rolled back here.
MediaFoundationCameraResult InstallMediaFoundationCameras(const CameraArchitecture& arch, const InstallRequest& request,
                                                          const std::vector<std::wstring>& previousNames,
                                                          CameraJournal& journal) {
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  if (create == nullptr) return {true, kNeedsWindows11};
  if (const std::wstring fault = FolderFault(arch.folder); !fault.empty()) return {false, fault};
  // All classes are checked before the first camera is made. With three cameras asked for and the
  // third class missing, the run ends with no camera touched and an empty journal.
  for (int camera = kFirstCamera; camera <= request.cameras; ++camera) {
    if (!SourceClassRegistered(arch.registryView, camera)) {
      return {false, CameraLinePrefix(camera) + L"NOT registered: the source's class is missing after regsvr32"};
    }
  }
  // Declared ahead of the loop so that COM outlives each camera object opened inside it.
  win32::ComApartment com(COINIT_MULTITHREADED);
  std::vector<std::wstring> lines;
  for (int camera = kFirstCamera; camera <= request.cameras; ++camera) {
    const std::wstring& chosen = request.names[camera - 1];
    const std::wstring name = chosen.empty() ? CameraIdentityOf(camera).defaultName : chosen;
    bool existed = false, started = false;
    std::wstring link;
    // The result is looked at only after the journal entry below, since a camera can be started
    // and still count as not made when its record could not be written.
    const bool made = MakeCamera(create, camera, name, existed, started, link, lines);
    // Only what this run brought into being is removed by its undoing.
    if (started && !existed) journal.made.push_back({camera, name, link});
    if (!made) return {false, Joined(lines)};
    // A camera a failed install left behind under this name is the installed one now.
    if (RecordedName(camera, CameraRecord::kLeftBehind) == name) ForgetCamera(camera, CameraRecord::kLeftBehind);
    // The camera under its old name is another camera: the new one replaces it.
    const std::wstring& previous = camera <= int(previousNames.size()) ? previousNames[camera - 1] : name;
    // An unchanged name means the camera just made is the previous one, and going on would remove
    // it. If camera 2 was "Desk" and is now "Door", "Door" already exists at this point and "Desk"
    // is opened next; had making "Door" failed, "Desk" would have been left alone.
    if (previous.empty() || previous == name) continue;
    OpenedCamera old(create, camera, previous);
    if (FAILED(old.opened())) {
      lines.push_back(CallFailure(camera, L"MFCreateVirtualCamera", old.opened()) + L" (for the camera made as \"" +
                      previous + L"\")");
      return {false, Joined(lines)};
    }
    // A previous name may come from registration alone, without a camera ever made under it; then
    // there is nothing to remove or to journal.
    if (old.existingLink().empty()) continue;
    const HRESULT removed = old.Remove();
    if (FAILED(removed)) {
      lines.push_back(CallFailure(camera, L"Remove", removed) + L" (for the camera made as \"" + previous + L"\")");
      return {false, Joined(lines)};
    }
    // Written only once Remove has succeeded, so that undoing does not remake a camera that is
    // still there.
    journal.removed.push_back({camera, previous, L""});
    lines.push_back(CameraLinePrefix(camera) + L"the camera made as \"" + previous + L"\" is removed: \"" + name +
                    L"\" replaces it");
    lines.push_back(kRemovalWarning);
  }
  return {true, Joined(lines)};
}

// Removes cameras from first up to kLastCamera, which lets a caller keep the lower numbers. The
// first failure ends the loop; cameras removed by then stay removed, and those that had a record
// and were really there are in journal when one is given.
MediaFoundationCameraResult RemoveMediaFoundationCameras(const CameraArchitecture& arch, int first,
                                                         CameraJournal* journal) {
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  // The Windows 11 note is for a full removal; a partial one, with a higher first, stays silent.
  if (create == nullptr) return {true, first == kFirstCamera ? kNeedsWindows11 : L""};
  win32::ComApartment com(COINIT_MULTITHREADED);
  std::vector<std::wstring> lines;
  for (int camera = first; camera <= kLastCamera; ++camera) {
    // Comes before the test for a normal record, because a left-behind camera has a record of its
    // own and may exist without the other.
    if (!RemoveLeftBehindCamera(create, camera, lines)) return {false, Joined(lines)};
    const bool recorded = !RecordedLink(camera).empty();
    // Cameras 2 and up are taken to exist only when recorded. Camera 1 is tried regardless, under
    // its registered name.
    if (!recorded && camera != 1) continue;
    const std::wstring name = NameOf(arch, camera);
    if (recorded) {
      if (!RemoveRecordedCamera(create, camera, name, lines, journal)) return {false, Joined(lines)};
      continue;
    }
    // Without setup's record no camera 1 of this install is known to exist,
    // and a refusal to remove what is not there must not block uninstall.
    const wchar_t* call = nullptr;
    const HRESULT removed = RemoveNamedCamera(create, camera, name, call);
    if (removed == S_OK) {
      // Compared as text, because equal literals need not share an address. A refusal by Remove is
      // passed over here, while a failure of an earlier call ends the removal: then it is not
      // known whether the camera exists.
      lines.push_back(CameraLinePrefix(camera) + L"removed");
    } else if (call == std::wstring(L"Remove")) {
      lines.push_back(CameraLinePrefix(camera) + L"none was made here (Remove answered " + HresultText(removed) + L")");
    } else {
      lines.push_back(CallFailure(camera, call, removed));
      return {false, Joined(lines)};
    }
  }
  return {true, Joined(lines)};
}

// Undoes the making half of a failed install, newest first. One failure does not stop the rest;
// each camera that could not be removed goes into stayed, with its link, ready for
// RecordLeftBehindCameras.
MediaFoundationCameraResult RemoveMadeCameras(const CameraJournal& journal, std::vector<CameraChange>& stayed) {
  // Tested before the function is looked up, so an install that made nothing is not reported as a
  // failed undo on a system without it.
  if (journal.made.empty()) return {true, L""};
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  if (create == nullptr) {
    stayed = journal.made;
    return {false, L"Media Foundation camera: mfsensorgroup.dll is gone; what install made stays"};
  }
  win32::ComApartment com(COINIT_MULTITHREADED);
  std::vector<std::wstring> lines;
  bool ok = true;
  for (auto it = journal.made.rbegin(); it != journal.made.rend(); ++it) {
    const wchar_t* call = nullptr;
    const HRESULT removed = RemoveNamedCamera(create, it->camera, it->name, call);
    if (FAILED(removed)) {
      lines.push_back(CallFailure(it->camera, call, removed) + L": the camera this install made as \"" + it->name +
                      L"\" stays");
      stayed.push_back(*it);
      ok = false;
    } else {
      lines.push_back(CameraLinePrefix(it->camera) + L"the camera this install made as \"" + it->name +
                      L"\" is removed again");
    }
  }
  return {ok, Joined(lines)};
}

// Undoes the removing half, last removed first, and carries on past failures. If "Door" had
// replaced "Desk", RemoveMadeCameras takes "Door" away and this brings "Desk" back under its old
// name.
MediaFoundationCameraResult RemakeRemovedCameras(const CameraJournal& journal) {
  if (journal.removed.empty()) return {true, L""};
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  if (create == nullptr) return {false, L"Media Foundation camera: mfsensorgroup.dll is gone; what install removed "
                                        L"stays removed"};
  win32::ComApartment com(COINIT_MULTITHREADED);
  std::vector<std::wstring> lines;
  bool ok = true;
  for (auto it = journal.removed.rbegin(); it != journal.removed.rend(); ++it) {
    OpenedCamera opened(create, it->camera, it->name);
    std::wstring link;
    const HRESULT started = opened.Start(link);
    // Recording is tried only after a successful start. The new link must be stored, since status
    // compares the camera's present link with the recorded one.
    if (FAILED(started) || !RecordCamera(it->camera, link, it->name)) {
      lines.push_back((FAILED(started) ? CallFailure(it->camera, FAILED(opened.opened()) ? L"MFCreateVirtualCamera"
                                                                                           : L"Start",
                                                     started)
                                       : CameraLinePrefix(it->camera) + L"made again, but not recorded") +
                      L": the camera install removed, \"" + it->name + L"\", is not back");
      ok = false;
    } else {
      lines.push_back(CameraLinePrefix(it->camera) + L"\"" + it->name + L"\", which install removed, is made again (" +
                      link + L")");
    }
  }
  return {ok, Joined(lines)};
}

// Uses the kLeftBehind kind of record, separate from the normal one, so a camera number can have
// its installed camera and a left-behind one on record at once.
MediaFoundationCameraResult RecordLeftBehindCameras(const std::vector<CameraChange>& stayed) {
  std::vector<std::wstring> lines;
  bool ok = true;
  for (const CameraChange& camera : stayed) {
    if (RecordCamera(camera.camera, camera.link, camera.name, CameraRecord::kLeftBehind)) {
      lines.push_back(CameraLinePrefix(camera.camera) + L"\"" + camera.name + L"\" (" + camera.link +
                      L") is recorded as left behind: quorvia-setup status shows it, and uninstall removes it");
    } else {
      lines.push_back(CameraLinePrefix(camera.camera) + L"\"" + camera.name + L"\" (" + camera.link +
                      L") could not be recorded either: setup will not know of it");
      ok = false;
    }
  }
  return {ok, Joined(lines)};
}

// Views where the classes are already gone count as done, so uninstalling twice still reports
// success.
MediaFoundationCameraResult RemoveSourceClass() {
  // Each architecture's regsvr32 writes the classes in its own view.
  const bool removed = RemoveSourceClassesIn(KEY_WOW64_64KEY) && RemoveSourceClassesIn(KEY_WOW64_32KEY);
  return {removed, removed ? L"Media Foundation source: its class is removed from both registry views"
                           : L"Media Foundation source: its class could not be removed"};
}

// Checks each registered camera in the order a failure would show up: source class, folder access,
// setup's record, then the camera itself and its link. A missing class or record skips the later
// checks for that camera, as they would only repeat the same trouble.
MediaFoundationCameraResult MediaFoundationCameraStatus(const CameraArchitecture& arch) {
  const CreateVirtualCameraFunction create = FindCreateVirtualCamera();
  if (create == nullptr) return {true, kNeedsWindows11};
  std::vector<int> cameras;
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
    if (RegisteredPath(arch, camera)) cameras.push_back(camera);
  }
  // With nothing registered, camera 1 is still examined, so the report says what is missing
  // instead of being empty.
  if (cameras.empty()) cameras.push_back(1);
  std::vector<std::wstring> lines;
  bool ok = true;
  bool folderChecked = false;
  for (const int camera : cameras) {
    if (!SourceClassRegistered(arch.registryView, camera)) {
      lines.push_back(CameraLinePrefix(camera) + L"the source's class is not registered; run quorvia-setup install");
      ok = false;
      continue;
    }
    // All cameras are served from the same folder, so one check is enough, made at the first
    // camera whose class is registered.
    if (!folderChecked) {
      folderChecked = true;
      if (const std::wstring fault = FolderFault(arch.folder); !fault.empty()) return {false, fault};
    }
    const std::wstring recorded = RecordedLink(camera);
    if (recorded.empty()) {
      lines.push_back(CameraLinePrefix(camera) + L"not made; run quorvia-setup install");
      ok = false;
      continue;
    }
    win32::ComApartment com(COINIT_MULTITHREADED);
    const std::wstring name = NameOf(arch, camera);
    // Opened, never started: an existing camera carries its link already,
    // and one that is gone stays gone until install makes it.
    const OpenedCamera opened(create, camera, name);
    const std::wstring& link = opened.existingLink();
    if (FAILED(opened.opened())) {
      lines.push_back(CallFailure(camera, L"MFCreateVirtualCamera", opened.opened()));
      ok = false;
    } else if (link.empty()) {
      lines.push_back(CameraLinePrefix(camera) + L"NOT there: the camera install made as \"" + name +
                      L"\" is gone; run quorvia-setup install");
      ok = false;
    } else if (CompareStringOrdinal(link.c_str(), -1, recorded.c_str(), -1, TRUE) != CSTR_EQUAL) {
      lines.push_back(CameraLinePrefix(camera) + L"the camera's link is " + link + L", not the " + recorded +
                      L" install made; run quorvia-setup install");
      ok = false;
    } else {
      lines.push_back(CameraLinePrefix(camera) + L"exists (" + link + L"), listed as " + AppsList(name));
    }
    // Asked whatever the link check found, because a name held by another program blocks the
    // source even when the camera exists with the right link.
    if (const std::wstring squatted = GlobalNameOfOtherKind(CameraIdentityOf(camera)); !squatted.empty()) {
      lines.push_back(CameraLinePrefix(camera) + squatted +
                      L" is held by an object of another kind that another program made first, so the source "
                      L"refuses it and Media Foundation apps show the camera's notice; end that program (a handle "
                      L"search finds it), sign out the user who runs it, or restart Windows");
      ok = false;
    }
  }
  // Whatever registration says: a left-behind camera is listed by apps.
  for (int camera = kFirstCamera; camera <= kLastCamera; ++camera) {
    // Goes through all camera numbers, not just the registered ones. A record whose camera shows
    // no link is passed over; RemoveLeftBehindCamera clears it at uninstall.
    const std::wstring name = RecordedName(camera, CameraRecord::kLeftBehind);
    if (name.empty()) continue;
    win32::ComApartment com(COINIT_MULTITHREADED);
    const OpenedCamera opened(create, camera, name);
    if (opened.existingLink().empty()) continue;
    lines.push_back(CameraLinePrefix(camera) + L"\"" + name + L"\" (" + opened.existingLink() +
                    L"), which a failed install left behind, is there too; quorvia-setup uninstall removes it");
  }
  return {ok, Joined(lines)};
}
