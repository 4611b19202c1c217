// What the user chose, kept from run to run: the source, the device's
// mode, the camera, the output, the mirror and each camera's effect.
#pragma once

#include <array>

#include "producer_app/effects/effect_choice.h"
#include "producer_app/pipeline/output_choice.h"
#include "producer_app/sources/source_choice.h"
#include "producer_app/sources/source_mode.h"

namespace producer_app {

struct AppSettings {
  SourceChoice source;  // the primary screen until the user picks another
  SourceMode mode;      // empty: the device's current mode
  int camera = 1;
  OutputChoice output;
  bool mirror = false;
  std::array<EffectChoice, kLastCamera> effects;  // camera K's is effects[K - 1]

  EffectChoice& Effect() { return effects[size_t(camera - 1)]; }
  const EffectChoice& Effect() const { return effects[size_t(camera - 1)]; }

  bool operator==(const AppSettings& other) const {
    return source == other.source && mode == other.mode && camera == other.camera && output == other.output &&
           mirror == other.mirror && effects == other.effects;
  }
  bool operator!=(const AppSettings& other) const { return !(*this == other); }
};

}  // namespace producer_app
