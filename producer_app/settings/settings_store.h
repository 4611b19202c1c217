// The settings, per user, under HKCU\Software\Quorvia\Producer: "Source"
// (as the command line writes it), "Mode", "Camera", "Width", "Height",
// "Fps" and "Mirror". A value missing or unreadable keeps its default.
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
