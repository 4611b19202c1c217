// The window's Effect row: the camera's background effect (None, Blur
// background, Replace background... with the picture chosen in the Open
// dialog, then listed by its path) and the blur's strength beside it.
#include <string>

#include "producer_app/window/main_window.h"

namespace producer_window {

namespace {

enum EffectItem : LPARAM { kItemNone, kItemBlur, kItemChooseReplacement, kItemReplacement };

}  // namespace

void MainWindow::FillEffects() {
  const producer_app::EffectChoice& effect = model_.Settings().Effect();
  effects_.Clear();
  effects_.Add(L"None", kItemNone);
  effects_.Add(L"Blur background", kItemBlur);
  effects_.Add(L"Replace background...", kItemChooseReplacement);
  if (effect.kind == producer_app::EffectKind::kReplace) {
    effects_.Add(L"Replace: " + effect.picture, kItemReplacement);
    effects_.SelectData(kItemReplacement);
  } else {
    effects_.SelectData(effect.kind == producer_app::EffectKind::kBlur ? kItemBlur : kItemNone);
  }
  strengths_.Clear();
  for (int strength = producer_app::EffectChoice::kMinStrength; strength <= producer_app::EffectChoice::kMaxStrength;
       ++strength) {
    strengths_.Add(L"Blur " + std::to_wstring(strength), strength);
  }
  strengths_.SelectData(effect.blurStrength);
  strengths_.Enable(effect.kind == producer_app::EffectKind::kBlur);
}

void MainWindow::EffectChosen() {
  producer_app::EffectChoice effect = model_.Settings().Effect();
  switch (effects_.SelectedData(kItemNone)) {
    case kItemNone:
      effect.kind = producer_app::EffectKind::kNone;
      break;
    case kItemBlur:
      effect.kind = producer_app::EffectKind::kBlur;
      break;
    case kItemChooseReplacement: {
      std::wstring path;
      if (!AskForFile(producer_app::SourceKind::Picture, path, L"Choose the picture behind you")) {
        FillEffects();  // cancelled: the effect stays as it was
        return;
      }
      effect.kind = producer_app::EffectKind::kReplace;
      effect.picture = path;
      break;
    }
    default:
      return;  // the replacement already in use
  }
  note_.clear();
  model_.SetEffect(effect);
  FillEffects();
  Refresh();
}

void MainWindow::StrengthChosen() {
  producer_app::EffectChoice effect = model_.Settings().Effect();
  effect.blurStrength = int(strengths_.SelectedData(effect.blurStrength));
  model_.SetEffect(effect);
}

}  // namespace producer_window
