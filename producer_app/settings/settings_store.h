// The settings, per user, under HKCU\Software\Quorvia\Producer, by the
// names and within the ranges of setting_table.h ("Source" as the command
// line writes it). A value missing, unreadable or out of its range keeps
// its default; a size the camera does not take keeps the source's own.
//
// Threads: any; each call opens the key for its own duration.
#pragma once

#include <string>

#include "producer_app/settings/app_settings.h"

namespace producer_app {

inline constexpr wchar_t kSettingsKeyPath[] = L"Software\\Quorvia\\Producer";

class SettingsStore {
 public:
  // Tests name a key of their own under HKCU.
  explicit SettingsStore(std::wstring keyPath = kSettingsKeyPath) : keyPath_(std::move(keyPath)) {}

  AppSettings Load() const;
  // False when the key cannot be created or a value not written.
  bool Save(const AppSettings& settings) const;

 private:
  std::wstring keyPath_;
};

}  // namespace producer_app
