/*
 * Copies a monitor or a titled window into the caller's frame; a title that is not empty selects
 * the window path in both Open and Read. Open has to come first, since it finds the window or
 * records the monitor's rectangle that later reads depend on. Window copies and GDI monitor copies
 * take their sequence from one shared counter, which moves only when a copy succeeds.
 */
#include "producer_app/sources/screen_source.h"

#include <cstring>

#include "producer_app/sources/source_lists.h"

namespace producer_app {

bool ScreenSource::Open(std::wstring& error) {
  if (!title_.empty()) {
    const HWND window = FindWindowW(nullptr, title_.c_str());
    if (window == nullptr) {
      error = L"No window is titled \"" + title_ + L"\".";
      return false;
    }
    window_.emplace(window);
    return true;
  }
  for (const MonitorEntry& monitor : ListMonitors()) {
    if (monitor.number != monitor_) continue;
    // Kept as edges: a monitor at left 1920 with width 1280 gets right 3200, and ReadMonitor
    // subtracts to get the 1280 back.
    monitorRect_ = {monitor.left, monitor.top, monitor.left + monitor.width, monitor.top + monitor.height};
    duplication_.emplace();
    // A failure here is not an error: the duplication is dropped, Open still succeeds, and
    // ReadMonitor copies through GDI.
    if (!duplication_->Open(monitorRect_)) duplication_.reset();
    return true;
  }
  error = L"There is no monitor " + std::to_wstring(monitor_) + L".";
  return false;
}

SourceReading ScreenSource::Read(VideoFrame& frame) {
  return title_.empty() ? ReadMonitor(frame) : ReadWindow(frame);
}

bool ScreenSource::CopyScreen(HDC from, int x, int y, int width, int height, VideoFrame& frame) {
  if (width <= 0 || height <= 0) return false;
  MemoryDc memory(from);
  if (memory.get() == nullptr) return false;
  // The section is kept between reads and rebuilt only when the size changes; it starts at 0 x 0,
  // so the first copy makes it.
  if (section_.width() != width || section_.height() != height) {
    if (!section_.Create(memory.get(), width, height)) return false;
  }
  {
    Selection selected(memory.get(), section_.get());
    if (!BitBlt(memory.get(), 0, 0, width, height, from, x, y, SRCCOPY | CAPTUREBLT)) return false;
    // GDI may batch the blit, so it is flushed before the section's pixels are read directly.
    GdiFlush();
  }
  frame.Resize(width, height);
  std::memcpy(frame.bgrx.data(), section_.bits(), frame.bgrx.size());
  frame.sequence = ++sequence_;
  return true;
}

SourceReading ScreenSource::ReadMonitor(VideoFrame& frame) {
  if (duplication_) {
    if (duplication_->Read(frame) == DuplicationRead::Picture) return {SourceSignal::Picture, L""};
    // Any result but a picture ends duplication until Open runs again; this same read goes on to
    // try GDI.
    duplication_.reset();  // GDI from now on
  }
  WindowDc screen(nullptr);
  if (screen.get() == nullptr ||
      !CopyScreen(screen.get(), monitorRect_.left, monitorRect_.top, monitorRect_.right - monitorRect_.left,
                  monitorRect_.bottom - monitorRect_.top, frame)) {
    return {SourceSignal::NoPicture, L"The screen cannot be copied."};
  }
  return {SourceSignal::Picture, L""};
}

SourceReading ScreenSource::ReadWindow(VideoFrame& frame) {
  const std::wstring named = L"The window \"" + title_ + L"\"";
  if (!window_) return {SourceSignal::Lost, named + L" was not found."};
  switch (window_->Copy(frame)) {
    case WindowCopyResult::Picture:
      frame.sequence = ++sequence_;
      return {SourceSignal::Picture, L""};
    case WindowCopyResult::Closed:
      return {SourceSignal::Lost, named + L" was closed."};
    case WindowCopyResult::Minimized:
      return {SourceSignal::NoPicture, named + L" is minimised: restore it to send it."};
    case WindowCopyResult::Hidden:
      return {SourceSignal::NoPicture, named + L" is hidden: show it to send it."};
    case WindowCopyResult::Blank:
      return {SourceSignal::NoPicture, named + L" gives no picture to copy: it may protect its content, "
                                               L"or draw in a way that cannot be captured. Share its screen instead."};
    case WindowCopyResult::Failed:
      break;
  }
  return {SourceSignal::NoPicture, named + L" cannot be copied."};
}

}  // namespace producer_app
