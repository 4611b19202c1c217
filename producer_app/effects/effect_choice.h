// What a camera's background effect is: none, a blur of the background at
// a strength, or a picture put in its place. Its text form is the command
// line's and the settings' ("none", "blur", "replace:PATH").
// Threads: plain data.
#pragma once

#include <optional>
#include <string>

#include "producer_app/settings/setting_table.h"

namespace producer_app {

enum class EffectKind { kNone, kBlur, kReplace };

struct EffectChoice {
  // The strengths the settings' table gives a blur.
  static constexpr int kMinStrength = kBlurStrengthSetting.low;
  static constexpr int kMaxStrength = kBlurStrengthSetting.high;
  static constexpr int kDefaultStrength = kBlurStrengthSetting.defaultValue;

  EffectKind kind = EffectKind::kNone;
  int blurStrength = kDefaultStrength;  // kMinStrength .. kMaxStrength
  std::wstring picture;                 // the replacement's path, for kReplace

  bool operator==(const EffectChoice& other) const {
    return kind == other.kind && blurStrength == other.blurStrength && picture == other.picture;
  }
  bool operator!=(const EffectChoice& other) const { return !(*this == other); }
};

// "none", "blur" or "replace:PATH" (a path that is not empty); nothing for other text.
std::optional<EffectChoice> ParseEffectText(const std::wstring& text);
std::wstring FormatEffectText(const EffectChoice& choice);

}  // namespace producer_app
