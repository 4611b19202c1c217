// One application per camera: a named mutex per camera number, held by the
// instance that feeds it, and the message that asks the holder to show its
// window.
// Threads: the window's thread.
#pragma once

#include <windows.h>

#include "producer_app/app_names.h"
#include "win32/unique_handle.h"

namespace producer_window {

class CameraClaim {
 public:
  CameraClaim() = default;

  // Claims camera `camera` (1 to 8) for this process; false when another
  // instance holds it (this one's claim is then unchanged). Claiming the
  // camera already held is true.
  bool Claim(int camera);
  int camera() const { return camera_; }

 private:
  win32::UniqueHandle mutex_;
  int camera_ = 0;
};

// Every instance's main window has this class.
using producer_app::kMainWindowClass;

// The message an instance sends to the other instances' windows: wParam is
// a camera number; the window feeding it shows itself and answers
// kShowAnswer.
UINT ShowWindowMessage();
inline constexpr LRESULT kShowAnswer = 0x5156;  // "QV"

// Asks the instance that holds `camera` to show its window; true when one
// answered.
bool ShowInstanceFeeding(int camera);

}  // namespace producer_window
