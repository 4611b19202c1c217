// What the user chose, kept from run to run: the source, the device's
// mode, the camera, the output and the mirror.
#pragma once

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

  bool operator==(const AppSettings& other) const {
    return source == other.source && mode == other.mode && camera == other.camera && output == other.output &&
           mirror == other.mirror;
  }
  bool operator!=(const AppSettings& other) const { return !(*this == other); }
};

}  // namespace producer_app
