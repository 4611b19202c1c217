/*
 * Keeps the settings as text and number values under one registry key of the current user. Load
 * starts from a default AppSettings and lays over it what can be read and passes its check, so one
 * damaged value does not spoil the others. Save writes the same values under the same names, which
 * is why the two must change together. Both go through the small helpers at the top, which turn a
 * registry error or a wrong type into "no value" or false.
 */
#include "producer_app/settings/settings_store.h"

#include <windows.h>

#include <optional>

#include "producer_app/settings/setting_table.h"
#include "win32/registry_key.h"

namespace producer_app {
namespace {

// Asks for the type and size first, then reads. A value that grows between the two calls makes the
// second one fail, which counts as no value.
std::optional<std::wstring> ReadText(HKEY key, const wchar_t* name) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) {
    return std::nullopt;
  }
  if (bytes > 64 * 1024) return std::nullopt;
  // The registry does not promise a terminator, so there is room for one more character. "none"
  // stored with its terminator is 10 bytes: the buffer gets 6 characters, 5 are kept after the
  // read, and the loop below strips the terminator to leave 4.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::optional<DWORD> ReadNumber(HKEY key, const wchar_t* name) {
  DWORD type = 0, value = 0, size = sizeof value;
  // The size is checked as well as the type, since a REG_DWORD can be stored with fewer than 4
  // bytes.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value) {
    return std::nullopt;
  }
  return value;
}

bool WriteText(HKEY key, const wchar_t* name, const std::wstring& text) {
  // The count is in bytes and includes the terminator, as REG_SZ expects.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool WriteNumber(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

}  // namespace

AppSettings SettingsStore::Load() const {
  AppSettings settings;
  win32::RegistryKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) {
    return settings;
  }
  if (auto source = ReadText(key.get(), kSourceStoredName)) {
    if (auto choice = ParseSourceText(*source)) settings.source = *choice;
  }
  if (auto mode = ReadText(key.get(), kModeStoredName)) settings.mode = ParseModeText(*mode);
  if (auto camera = ReadNumber(key.get(), kCameraSetting.storedName); camera && kCameraSetting.Takes(*camera)) {
    settings.camera = static_cast<int>(*camera);
  }
  auto width = ReadNumber(key.get(), kWidthSetting.storedName);
  auto height = ReadNumber(key.get(), kHeightSetting.storedName);
  // The two sides count only together. A stored 0 fails the check, as the range starts at 1, and
  // so leaves the source's own size standing.
  if (width && height && IsSendableSize(*width, *height)) {
    settings.output.size = {static_cast<int>(*width), static_cast<int>(*height)};
  }
  if (auto fps = ReadNumber(key.get(), kRateSetting.storedName); fps && kRateSetting.Takes(*fps)) {
    settings.output.fps = static_cast<int>(*fps);
  }
  if (auto mirror = ReadNumber(key.get(), kMirrorSetting.storedName)) settings.mirror = *mirror != 0;
  for (int camera = kFirstCamera; camera <= int(settings.effects.size()); ++camera) {
    EffectChoice& effect = settings.effects[size_t(camera - kFirstCamera)];
    if (auto text = ReadText(key.get(), PerCameraName(kEffectStoredName, camera).c_str())) {
      if (auto choice = ParseEffectText(*text)) effect = *choice;
    }
    // Read after the text, because taking the parsed effect replaces the whole EffectChoice, its
    // blur strength included.
    if (auto strength = ReadNumber(key.get(), PerCameraName(kBlurStrengthSetting.storedName, camera).c_str());
        strength && kBlurStrengthSetting.Takes(*strength)) {
      effect.blurStrength = static_cast<int>(*strength);
    }
  }
  return settings;
}

bool SettingsStore::Save(const AppSettings& settings) const {
  win32::RegistryKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(),
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const OutputSize size = settings.output.size.SourceOwn() ? OutputSize{} : settings.output.size;
  bool written = WriteText(key.get(), kSourceStoredName, FormatSourceText(settings.source));
  // The write stands left of "&& written" so that it runs even after an earlier one failed; the
  // other way round, one failure would skip the rest.
  written = WriteText(key.get(), kModeStoredName, FormatModeText(settings.mode)) && written;
  written = WriteNumber(key.get(), kCameraSetting.storedName, static_cast<DWORD>(settings.camera)) && written;
  written = WriteNumber(key.get(), kWidthSetting.storedName, static_cast<DWORD>(size.width)) && written;
  written = WriteNumber(key.get(), kHeightSetting.storedName, static_cast<DWORD>(size.height)) && written;
  written = WriteNumber(key.get(), kRateSetting.storedName, static_cast<DWORD>(settings.output.fps)) && written;
  written = WriteNumber(key.get(), kMirrorSetting.storedName, settings.mirror ? 1 : 0) && written;
  for (int camera = kFirstCamera; camera <= int(settings.effects.size()); ++camera) {
    const EffectChoice& effect = settings.effects[size_t(camera - kFirstCamera)];
    written = WriteText(key.get(), PerCameraName(kEffectStoredName, camera).c_str(), FormatEffectText(effect)) && written;
    written = WriteNumber(key.get(), PerCameraName(kBlurStrengthSetting.storedName, camera).c_str(),
                          static_cast<DWORD>(effect.blurStrength)) && written;
  }
  return written;
}

}  // namespace producer_app
