// The window's controls: their command identifiers, which are also their
// places in the tab order (lowest first), and the commands of the menus.
#pragma once

#include <windows.h>

namespace producer_window {

enum ControlId : int {
  kSourceLabel = 100,
  kSourceList,
  kModeLabel,
  kModeList,
  kCameraLabel,
  kCameraList,
  kOutputLabel,
  kOutputSizeList,
  kOutputRateList,
  kMirrorBox,
  kEffectLabel,
  kEffectList,
  kStrengthList,
  kStartButton = IDOK,  // Enter anywhere in the window presses it
  kPreview = 200,
  kStatusLine,
};

enum MenuCommand : int {
  kMenuStartStop = 300,
  kMenuShow,
  kMenuExit,
};


}  // namespace producer_window
