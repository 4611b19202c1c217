// Another program's top-level window copied as a picture, by the first of
// three ways that gives its content:
//  1. PrintWindow with PW_RENDERFULLCONTENT: Windows draws the window itself,
//     covered or not, DWM-composed ones included;
//  2. BitBlt from the window's own device context: what Wine gives, where
//     PrintWindow of another process's window paints nothing;
//  3. BitBlt from the screen at the window's rectangle, while it is shown:
//     whatever lies on top of it shows too.
// A copy that is black all over counts as none: that is what a way gives a
// window it cannot draw (the window's frame alone is never black all over).
// The way that worked is tried first at the next copy.
//
// Threads: the sender's (GDI objects belong to the thread that made them).
#pragma once

#include <windows.h>

#include "producer_app/sources/gdi_objects.h"
#include "producer_app/sources/video_frame.h"

namespace producer_app {

enum class WindowCopyResult {
  Picture,    // the frame holds the window's content
  Closed,     // the window is gone
  Minimized,  // nothing of it is drawn until it is restored
  Hidden,     // not shown, and no way drew it
  Blank,      // every way gave black: it protects its content, or draws where none can read
  Failed,     // GDI could not copy (out of resources)
};

enum class WindowCopyWay { kPrintWindow, kWindowDc, kScreenArea };

class WindowCapture {
 public:
  explicit WindowCapture(HWND window) : window_(window) {}

  // Copies the window into `frame` (even sides, whole window with its frame).
  WindowCopyResult Copy(VideoFrame& frame);
  // The way the last picture came (for tests).
  WindowCopyWay way() const { return way_; }

 private:
  bool CopyBy(WindowCopyWay way, HDC memory, int width, int height, const RECT& bounds);

  HWND window_;  // not owned: another process's window
  DibSection section_;
  WindowCopyWay way_ = WindowCopyWay::kPrintWindow;
};

// No pixel of the B G R X rows has a colour (the X bytes are not looked at).
bool BlackAllOver(const uint8_t* bgrx, size_t pixels);

}  // namespace producer_app
