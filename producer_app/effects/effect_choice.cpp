// The effect's text form (see effect_choice.h).
#include "producer_app/effects/effect_choice.h"

namespace producer_app {

// Matching is exact and case-sensitive; the text carries no strength, so a parsed blur has
// kDefaultStrength.
std::optional<EffectChoice> ParseEffectText(const std::wstring& text) {
  EffectChoice choice;
  static const std::wstring kReplace = L"replace:";
  if (text == L"none") return choice;
  if (text == L"blur") {
    choice.kind = EffectKind::kBlur;
    return choice;
  }
  // The size test makes a bare "replace:" fall through to nullopt; "replace:a.png" gives the
  // picture "a.png".
  if (text.compare(0, kReplace.size(), kReplace) == 0 && text.size() > kReplace.size()) {
    choice.kind = EffectKind::kReplace;
    choice.picture = text.substr(kReplace.size());
    return choice;
  }
  return std::nullopt;
}

// Leaves blurStrength out, so a caller must keep it separately.
std::wstring FormatEffectText(const EffectChoice& choice) {
  switch (choice.kind) {
    case EffectKind::kBlur: return L"blur";
    case EffectKind::kReplace: return L"replace:" + choice.picture;
    case EffectKind::kNone: break;
  }
  return L"none";
}

}  // namespace producer_app
