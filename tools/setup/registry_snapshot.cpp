/*
 * Copies registry keys into memory and writes them back on request. Take must run before the key
 * is changed; it reads the whole tree through Read, or notes that the key was absent, and appends
 * that to taken_. Restore deletes whatever is at each path now and, where the key existed,
 * rebuilds it through Write. Read and Write call themselves for subkeys, so a tree is handled to
 * its full depth. Restore leaves taken_ unchanged.
 */
#include "tools/setup/registry_snapshot.h"

#include "win32/registry_key.h"

namespace {

constexpr DWORD kLongestName = 16384;  // a key's or value's name, in characters

}  // namespace

// Fills in the values and subkeys but not into.name, which the caller sets. On failure the key may
// be partly filled and must be discarded.
bool RegistrySnapshot::Read(HKEY key, Key& into) {
  std::vector<wchar_t> name(kLongestName + 1);
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = kLongestName + 1, type = 0, bytes = 0;
    // Asks without a data buffer first, to learn the value's size. The call also overwrites
    // nameLength with the name's length without its terminator, which is why it is set again
    // before the second call.
    LONG error = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, nullptr, &bytes);
    if (error == ERROR_NO_MORE_ITEMS) break;
    if (error != ERROR_SUCCESS) return false;
    Value value{std::wstring(name.data(), nameLength), type, std::vector<BYTE>(bytes)};
    nameLength = kLongestName + 1;
    error = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, value.data.data(), &bytes);
    // A value that has grown since its size was asked no longer fits and ends the read, so a
    // cut-off value is never kept.
    if (error != ERROR_SUCCESS) return false;
    value.data.resize(bytes);
    into.values.push_back(std::move(value));
  }
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = kLongestName + 1;
    LONG error = RegEnumKeyExW(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) break;
    if (error != ERROR_SUCCESS) return false;
    Key subkey{std::wstring(name.data(), nameLength), {}, {}};
    win32::RegistryKey opened;
    if (RegOpenKeyExW(key, subkey.name.c_str(), 0, KEY_READ, opened.Put()) != ERROR_SUCCESS) return false;
    if (!Read(opened.get(), subkey)) return false;
    into.subkeys.push_back(std::move(subkey));
  }
  return true;
}

bool RegistrySnapshot::Write(HKEY parent, REGSAM view, const Key& key) {
  win32::RegistryKey created;
  if (RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, created.Put(),
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  bool written = true;
  for (const Value& value : key.values) {
    // An error is remembered but the loop goes on, so as much of the key as possible comes back.
    written = RegSetValueExW(created.get(), value.name.c_str(), 0, value.type, value.data.data(),
                             DWORD(value.data.size())) == ERROR_SUCCESS &&
              written;
  }
  for (const Key& subkey : key.subkeys) written = Write(created.get(), view, subkey) && written;
  return written;
}

bool RegistrySnapshot::Take(REGSAM view, const std::wstring& path) {
  Taken taken{view, path, false, {}};
  win32::RegistryKey key;
  const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.Put());
  if (opened == ERROR_SUCCESS) {
    taken.existed = true;
    if (!Read(key.get(), taken.key)) return false;
  } else if (opened != ERROR_FILE_NOT_FOUND) {
    // Access denied or another error must not pass for an absent key, because Restore deletes keys
    // recorded as absent.
    return false;
  }
  taken_.push_back(std::move(taken));
  return true;
}

bool RegistrySnapshot::Restore() const {
  bool restored = true;
  for (const Taken& taken : taken_) {
    // "Software\Quorvia Camera" splits into the parent "Software" and the name "Quorvia Camera".
    // The name is filled in here because Take leaves the top key's empty.
    const size_t split = taken.path.rfind(L'\\');
    const std::wstring parentPath = taken.path.substr(0, split);
    Key key = taken.key;
    key.name = taken.path.substr(split + 1);
    win32::RegistryKey parent;
    const LONG opened =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, parentPath.c_str(), 0, KEY_ALL_ACCESS | taken.view, parent.Put());
    // With the parent gone the key is gone too, which is already the state to restore.
    if (opened == ERROR_FILE_NOT_FOUND && !taken.existed) continue;
    if (opened != ERROR_SUCCESS) {
      restored = false;
      continue;
    }
    // Deleting comes first because Write only adds and overwrites: values or subkeys created since
    // Take would otherwise survive.
    const LONG deleted = RegDeleteTreeW(parent.get(), key.name.c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
      restored = false;
      continue;
    }
    if (taken.existed) restored = Write(parent.get(), taken.view, key) && restored;
  }
  return restored;
}
