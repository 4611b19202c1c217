/*
 * Turns the install command's options into an InstallRequest, and a request into the line handed
 * on at registration. Parsing checks each value as it is met and leaves the checks that depend on
 * the number of cameras until all options are read. Names are restricted here so that
 * InstallCommandLine can join them without escaping.
 */
#include "tools/setup/install_request.h"

#include <windows.h>

#include <vector>

#include "server/install_options.h"
#include "tools/setup/picture_copies.h"

// Compares ordinally and without regard to case, so "--Name" matches "--name" in any locale.
bool SameWord(const std::wstring& argument, const wchar_t* word) {
  return CompareStringOrdinal(argument.c_str(), -1, word, -1, TRUE) == CSTR_EQUAL;
}

namespace {

// "K=REST" with K one digit 1 to 8: K, and REST in `rest`; otherwise 0.
int CameraPrefix(const std::wstring& value, std::wstring& rest) {
  // "3=Desk" gives 3 and "Desk"; "12=Desk" gives 0, and so does "C:\a.png", which --picture then
  // takes as a path for all cameras. "3=" gives 3 with an empty rest, left to the caller to
  // refuse.
  if (value.size() < 2 || value[1] != L'=' || value[0] < L'1' || value[0] > L'8') return 0;
  rest = value.substr(2);
  return value[0] - L'0';
}

bool UsableName(const std::wstring& name) {
  if (name.empty() || name.size() > kLongestCameraName) return false;
  for (wchar_t c : name) {
    // InstallCommandLine separates its fields with ";" and its line goes between quotes, so either
    // character would break a name apart.
    if (c < 0x20 || c == 0x7F || c == L';' || c == L'"') return false;
  }
  return true;
}

std::wstring WholePath(const std::wstring& path) {
  std::vector<wchar_t> full(32768, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  // A buffer that is too small makes the call return the size it needs, so a length not below the
  // buffer's size is a failure too.
  if (length == 0 || length >= full.size()) return {};
  return std::wstring(full.data(), length);
}

}  // namespace

// On failure `request` may already be partly filled in, so use it only after true. A repeated
// option overwrites the earlier value.
bool ParseInstallRequest(int argc, wchar_t** argv, int first, InstallRequest& request, std::wstring& error) {
  std::wstring allPictures;
  bool pictureGiven[kLastCamera] = {};
  bool nameGiven[kLastCamera] = {};
  for (int i = first; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (i + 1 >= argc) {
      error = option + L" wants a value";
      return false;
    }
    const std::wstring value = argv[++i];
    request.any = true;
    std::wstring rest;
    if (SameWord(option, L"--cameras")) {
      if (value.size() != 1 || value[0] < L'1' || value[0] > L'8') {
        error = L"--cameras takes a number of cameras, 1 to 8";
        return false;
      }
      request.cameras = value[0] - L'0';
    } else if (SameWord(option, L"--name")) {
      const int camera = CameraPrefix(value, rest);
      if (camera == 0 || !UsableName(rest)) {
        error = L"--name takes K=NAME: a camera number 1 to 8, and a name of 1 to 127 characters without ; or \"";
        return false;
      }
      request.names[camera - 1] = rest;
      nameGiven[camera - 1] = true;
    } else if (SameWord(option, L"--picture")) {
      const int camera = CameraPrefix(value, rest);
      const std::wstring path = WholePath(camera != 0 ? rest : value);
      std::wstring why;
      if (path.empty() || !CanKeepPicture(path, why)) {
        if (why.empty()) why = L"The path " + (camera != 0 ? rest : value) + L" cannot be used.";
        error = L"--picture: " + why + L" The camera shows a readable PNG, JPEG or BMP file, at most 16384 x 16384.";
        return false;
      }
      if (camera != 0) {
        request.pictures[camera - 1] = path;
        pictureGiven[camera - 1] = true;
      } else {
        allPictures = path;
      }
    } else {
      error = L"unknown option: " + option;
      return false;
    }
  }
  // Runs after the loop so that the order of options does not matter: "--name 3=Desk --cameras 3"
  // is accepted.
  for (int k = 0; k < kLastCamera; ++k) {
    if (k >= request.cameras && (nameGiven[k] || pictureGiven[k])) {
      error = L"camera " + std::to_wstring(k + 1) + L" is named or given a picture, but only " +
              std::to_wstring(request.cameras) + L" camera(s) are installed (--cameras)";
      return false;
    }
    // A camera's own picture wins over the shared one; with neither, its path is empty.
    if (k < request.cameras && !pictureGiven[k]) request.pictures[k] = allPictures;
  }
  return true;
}

// Two cameras with only the second named "Desk" give "cameras=2;name2=Desk;". Pictures are left
// out.
std::wstring InstallCommandLine(const InstallRequest& request) {
  std::wstring line = L"cameras=" + std::to_wstring(request.cameras);
  for (int k = 0; k < request.cameras; ++k) {
    if (!request.names[k].empty()) line += L";name" + std::to_wstring(k + 1) + L"=" + request.names[k];
  }
  // The line goes between quotes, where backslashes just before the
  // closing quote would escape it (a name ending in "\"); an empty pair
  // at the end keeps them apart, and DllInstall skips it.
  return line + L";";
}
