/*
 * Turns the install command line into options in one pass over its semicolon-separated pairs, then
 * settles what depends on the whole line. The pass stores values by camera and marks which were
 * given, so pairs may come in any order and a later duplicate replaces an earlier one. Any pair
 * that fails a check rejects the whole line.
 */
#include "server/install_options.h"

#include <windows.h>

#include <cwctype>
#include <new>

namespace {

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  const size_t last = text.find_last_not_of(L" \t");
  return text.substr(first, last - first + 1);
}

// Matches a prefix, not a whole word: "Name2" against "name" leaves "2" in `rest`. On a mismatch
// `rest` is left as it was.
bool StartsWithWord(const std::wstring& key, const wchar_t* word, std::wstring& rest) {
  const size_t length = wcslen(word);
  if (key.size() < length || CompareStringOrdinal(key.c_str(), int(length), word, int(length), TRUE) != CSTR_EQUAL) {
    return false;
  }
  rest = key.substr(length);
  return true;
}

// "" is camera 1; "1" to "8" that camera; anything else 0.
int CameraOfSuffix(const std::wstring& suffix) {
  if (suffix.empty()) return 1;
  if (suffix.size() != 1 || suffix[0] < L'1' || suffix[0] > L'8') return 0;
  return suffix[0] - L'0';
}

bool UsableName(const std::wstring& name) {
  if (name.empty() || name.size() > kLongestCameraName) return false;
  for (wchar_t c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::optional<InstallOptions> ParseInstallOptions(const wchar_t* commandLine) {
  try {
    InstallOptions options;
    bool nameGiven[kLastCamera] = {};
    bool pictureGiven[kLastCamera] = {};
    std::wstring allPictures;
    const std::wstring line = commandLine != nullptr ? commandLine : L"";
    size_t start = 0;
    // The last piece ends at line.size(), which puts `start` one past it and ends the loop. An
    // empty line gives one empty pair, which is skipped.
    while (start <= line.size()) {
      size_t end = line.find(L';', start);
      if (end == std::wstring::npos) end = line.size();
      const std::wstring pair = Trimmed(line.substr(start, end - start));
      start = end + 1;
      if (pair.empty()) continue;
      // Only the first "=" splits, so a value may hold more of them.
      const size_t equals = pair.find(L'=');
      if (equals == std::wstring::npos) return std::nullopt;
      const std::wstring key = Trimmed(pair.substr(0, equals));
      const std::wstring value = Trimmed(pair.substr(equals + 1));
      std::wstring suffix;
      if (CompareStringOrdinal(key.c_str(), -1, L"cameras", -1, TRUE) == CSTR_EQUAL) {
        if (value.size() != 1 || value[0] < L'1' || value[0] > L'8') return std::nullopt;
        options.cameras = value[0] - L'0';
      } else if (StartsWithWord(key, L"name", suffix)) {
        const int camera = CameraOfSuffix(suffix);
        if (camera == 0 || !UsableName(value)) return std::nullopt;
        options.names[camera - 1] = value;
        nameGiven[camera - 1] = true;
      } else if (StartsWithWord(key, L"picture", suffix)) {
        if (value.empty()) return std::nullopt;
        // Tested before CameraOfSuffix, which would take the bare key for camera 1 alone.
        if (suffix.empty()) {
          allPictures = value;
        } else {
          const int camera = CameraOfSuffix(suffix);
          if (camera == 0) return std::nullopt;
          options.pictures[camera - 1] = value;
          pictureGiven[camera - 1] = true;
        }
      } else {
        return std::nullopt;
      }
    }
    // Waits for the final count: "name2=A;cameras=2" passes, while "name2=A" alone fails because
    // index 1 is not below the default count of 1. The shared picture then fills only cameras
    // without their own.
    for (int k = 0; k < kLastCamera; ++k) {
      if (k >= options.cameras && (nameGiven[k] || pictureGiven[k])) return std::nullopt;
      if (k < options.cameras && !pictureGiven[k]) options.pictures[k] = allPictures;
    }
    return options;
  } catch (const std::bad_alloc&) {
    // Running out of memory gives the caller the same answer as a malformed line.
    return std::nullopt;
  }
}
