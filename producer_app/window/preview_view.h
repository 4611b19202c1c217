// The live preview: a child window that shows the last picture sent,
// scaled to fit with its shape kept, or a grey panel with a word while
// nothing is sent. The sender makes the picture at the size it is drawn
// (producer_app/pipeline/preview_picture.h), so it is drawn 1:1; only
// until the sender catches up with a new size is it scaled here (libyuv,
// bilinear). The system's stretching, slow under some display drivers, is
// never asked for.
// Threads: the window's thread.
#pragma once

#include <windows.h>

#include <memory>

#include "producer_app/sources/video_frame.h"
#include "producer_app/window/window_base.h"

namespace producer_window {

class PreviewView : public WindowBase {
 public:
  // The child window, or null when it could not be made.
  static std::unique_ptr<PreviewView> Create(HWND parent, int id);

  // The frame to fill with the newest picture; call Shown after filling it.
  producer_app::VideoFrame& frame() { return frame_; }
  // Repaints with the frame, or with the empty panel when `picture` is false.
  void Shown(bool picture);

 private:
  PreviewView() = default;
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Paint();
  // The frame scaled to `shown`'s size, once per frame and size.
  const producer_app::VideoFrame& Scaled(const RECT& shown);

  HFONT font_ = nullptr;  // the window's, set with WM_SETFONT; not owned
  producer_app::VideoFrame frame_;
  producer_app::VideoFrame scaled_;  // frame_ at the size it is drawn, drawn 1:1
  uint64_t scaledSequence_ = 0;
  bool picture_ = false;
};

// Where a picture of this size goes in the area, its shape kept, centred.
RECT FitPicture(const RECT& area, int width, int height);

}  // namespace producer_window
