// What setup keeps of the registry before it changes it, so that a run
// that fails half-way leaves the machine as it found it: the keys taken,
// whole (values and subkeys), or the fact that they were not there.
// HKLM only, each key in the registry view it was taken in.
//
// Threads: the tool's one thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class RegistrySnapshot {
 public:
  // Keeps the key at HKLM\`path` in `view` as it is now. False when it is
  // there but could not be read whole.
  bool Take(REGSAM view, const std::wstring& path);

  // Puts every key taken back as it was: a key that was not there is
  // deleted, one that was is written again exactly. True when all are.
  bool Restore() const;

 private:
  struct Value {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
  };
  struct Key {
    std::wstring name;
    std::vector<Value> values;
    std::vector<Key> subkeys;
  };
  struct Taken {
    REGSAM view;
    std::wstring path;
    bool existed;
    Key key;
  };
  static bool Read(HKEY key, Key& into);
  static bool Write(HKEY parent, REGSAM view, const Key& key);

  std::vector<Taken> taken_;
};
