// The screen: a whole monitor, or one top-level window found by its title.
// A monitor comes through Desktop Duplication where the system has it, and
// through GDI's BitBlt where it has not or once it stops working; a window
// is copied at every read by the first way that gives its content
// (window_capture.h). A window that is closed is lost; one minimised, or
// one whose content no way can read, has no picture, and the status says why.
//
// Threads: the sender's (GDI objects belong to the thread that made them).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "producer_app/sources/desktop_duplication.h"
#include "producer_app/sources/frame_source.h"
#include "producer_app/sources/gdi_objects.h"
#include "producer_app/sources/window_capture.h"

namespace producer_app {

class ScreenSource final : public FrameSource {
 public:
  // A monitor (1 is the primary one).
  explicit ScreenSource(int monitor) : monitor_(monitor) {}
  // A window by its title.
  explicit ScreenSource(std::wstring windowTitle) : title_(std::move(windowTitle)) {}

  bool Open(std::wstring& error) override;
  SourceReading Read(VideoFrame& frame) override;
  double NativeRate() const override { return 0; }

 private:
  SourceReading ReadMonitor(VideoFrame& frame);
  SourceReading ReadWindow(VideoFrame& frame);
  bool CopyScreen(HDC from, int x, int y, int width, int height, VideoFrame& frame);

  int monitor_ = 0;
  std::wstring title_;
  std::optional<WindowCapture> window_;  // once the window is found
  RECT monitorRect_ = {};
  std::optional<DesktopDuplication> duplication_;  // while it works
  DibSection section_;
  uint64_t sequence_ = 0;
};

}  // namespace producer_app
