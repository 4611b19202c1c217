/*
 * Makes, deletes and reports on a single .lnk file in the Programs folder that all users share. No
 * state is kept between calls: each public function works out the path again and returns a flag
 * with a finished line to print. Making and reading go through the shell's link object, filled in
 * or queried through IShellLinkW and written or loaded through IPersistFile. Deleting treats the
 * shortcut as an ordinary file and needs no COM.
 */
#include "tools/setup/producer_shortcut.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "dshow/com_ptr.h"
#include "tools/setup/error_text.h"
#include "win32/com_apartment.h"

namespace {

constexpr wchar_t kProgram[] = L"quorvia-producer.exe";
constexpr wchar_t kShortcutName[] = L"Quorvia Producer.lnk";
constexpr wchar_t kPrefix[] = L"Start menu: ";

// The all-users Start menu's Programs folder, or empty.
std::wstring ProgramsFolder() {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_CommonPrograms, KF_FLAG_CREATE, nullptr, &path);
  std::wstring folder = SUCCEEDED(result) && path != nullptr ? path : L"";
  // Runs on failure too: the caller of SHGetKnownFolderPath frees the path whatever the result,
  // and CoTaskMemFree accepts null.
  CoTaskMemFree(path);
  return folder;
}

// Stays empty when the folder is unknown, so that callers can test for it and never work on a path
// such as "\Quorvia Producer.lnk".
std::wstring ShortcutPath() {
  const std::wstring folder = ProgramsFolder();
  return folder.empty() ? folder : folder + L"\\" + kShortcutName;
}

// Any failure to read the attributes counts as absent, including a refused access or an empty
// path; a folder of that name counts as present.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Both pointers are interfaces of one object, so what is set through link is what file saves, and
// what file loads is what link then returns.
HRESULT MakeLink(dshow::ComPtr<IShellLinkW>& link, dshow::ComPtr<IPersistFile>& file) {
  HRESULT result =
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid());
  if (SUCCEEDED(result)) result = link->QueryInterface(IID_IPersistFile, file.PutVoid());
  return result;
}

// The link's target from its item list; empty when it has none or it is
// no file system path.
std::wstring PathOfItemList(IShellLinkW* link) {
  PIDLIST_ABSOLUTE items = nullptr;
  if (FAILED(link->GetIDList(&items)) || items == nullptr) return L"";
  // Room for the longest path Windows allows, 32767 characters, and its terminator; a MAX_PATH
  // buffer would lose a target in a deep folder.
  std::vector<wchar_t> path(32768, L'\0');
  const bool found = SHGetPathFromIDListEx(items, path.data(), DWORD(path.size()), GPFIDL_DEFAULT) != FALSE;
  CoTaskMemFree(items);
  return found ? path.data() : L"";
}

}  // namespace

ShortcutResult AddProducerShortcut(const std::wstring& folder) {
  const std::wstring target = folder + kProgram;
  if (!Exists(target)) {
    return {true, std::wstring(kPrefix) + target + L" is missing, so there is no \"Quorvia Producer\" shortcut"};
  }
  const std::wstring path = ShortcutPath();
  if (path.empty()) return {false, std::wstring(kPrefix) + L"the all-users Programs folder could not be found"};
  // Declared before the two interface pointers, so it is destroyed after them and they are
  // released while COM is still initialised.
  win32::ComApartment com;
  dshow::ComPtr<IShellLinkW> link;
  dshow::ComPtr<IPersistFile> file;
  HRESULT result = MakeLink(link, file);
  if (SUCCEEDED(result)) result = link->SetPath(target.c_str());
  if (SUCCEEDED(result)) result = link->SetWorkingDirectory(folder.c_str());
  if (SUCCEEDED(result)) result = link->SetDescription(L"Sends pictures to Quorvia Camera");
  // Nothing reaches the disk before this call, so a failure in an earlier step leaves an existing
  // shortcut as it was. Save replaces a shortcut already at that path.
  if (SUCCEEDED(result)) result = file->Save(path.c_str(), TRUE);
  if (FAILED(result)) {
    return {false, std::wstring(kPrefix) + L"the \"Quorvia Producer\" shortcut could not be made (" +
                       HresultText(result) + L")"};
  }
  return {true, std::wstring(kPrefix) + L"\"Quorvia Producer\" opens " + target};
}

ShortcutResult RemoveProducerShortcut() {
  const std::wstring path = ShortcutPath();
  // An unknown Programs folder is reported like an absent shortcut, and neither is a failure.
  if (path.empty() || !Exists(path)) {
    return {true, std::wstring(kPrefix) + L"no \"Quorvia Producer\" shortcut to remove"};
  }
  if (!DeleteFileW(path.c_str())) {
    return {false, std::wstring(kPrefix) + path + L" could not be deleted (error " + std::to_wstring(GetLastError()) +
                       L")"};
  }
  return {true, std::wstring(kPrefix) + L"\"Quorvia Producer\" removed"};
}

ShortcutResult ProducerShortcutStatus() {
  const std::wstring path = ShortcutPath();
  if (path.empty() || !Exists(path)) return {true, std::wstring(kPrefix) + L"no \"Quorvia Producer\" shortcut"};
  win32::ComApartment com;
  dshow::ComPtr<IShellLinkW> link;
  dshow::ComPtr<IPersistFile> file;
  HRESULT result = MakeLink(link, file);
  if (SUCCEEDED(result)) result = file->Load(path.c_str(), STGM_READ);
  std::wstring target;
  if (SUCCEEDED(result)) {
    // The item list names the target in full Unicode; the link's plain path
    // may hold it only in the system's code page (as Wine's links do).
    target = PathOfItemList(link.Get());
    if (target.empty()) {
      std::vector<wchar_t> plain(32768, L'\0');
      // Success here need not mean a path was found: a link without one leaves the buffer empty,
      // so target is empty and Exists below reports it as missing.
      result = link->GetPath(plain.data(), int(plain.size()), nullptr, SLGP_RAWPATH);
      target = plain.data();
    }
  }
  if (FAILED(result)) {
    return {false, std::wstring(kPrefix) + path + L" could not be read (" + HresultText(result) + L")"};
  }
  // A shortcut that can be read but whose program is gone makes the result false, unlike having no
  // shortcut at all.
  const bool there = Exists(target);
  return {there, std::wstring(kPrefix) + L"\"Quorvia Producer\" opens " + target +
                     (there ? L"" : L", which is MISSING: run quorvia-setup install from the new folder")};
}
