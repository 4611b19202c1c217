#include "producer_app/sources/screen_source.h"

#include <cstring>

#include "producer_app/pipeline/stage_times.h"
#include "producer_app/sources/source_lists.h"

namespace producer_app {
namespace {

// PrintWindow's flag for windows that draw with DirectComposition (Windows
// 8.1 and later); older systems ignore it.
constexpr UINT kRenderFullContent = 0x00000002;

}  // namespace

bool ScreenSource::Open(std::wstring& error) {
  if (!title_.empty()) {
    window_ = FindWindowW(nullptr, title_.c_str());
    if (window_ == nullptr) {
      error = L"No window is titled \"" + title_ + L"\".";
      return false;
    }
    return true;
  }
  for (const MonitorEntry& monitor : ListMonitors()) {
    if (monitor.number != monitor_) continue;
    monitorRect_ = {monitor.left, monitor.top, monitor.left + monitor.width, monitor.top + monitor.height};
    duplication_.emplace();
    if (!duplication_->Open(monitorRect_)) duplication_.reset();
    return true;
  }
  error = L"There is no monitor " + std::to_wstring(monitor_) + L".";
  return false;
}

SourceReading ScreenSource::Read(VideoFrame& frame) {
  return title_.empty() ? ReadMonitor(frame) : ReadWindow(frame);
}

bool ScreenSource::Copy(HDC from, int x, int y, int width, int height, VideoFrame& frame) {
  if (width <= 0 || height <= 0) return false;
  MemoryDc memory(from);
  if (memory.get() == nullptr) return false;
  if (section_.width() != width || section_.height() != height) {
    if (!section_.Create(memory.get(), width, height)) return false;
  }
  {
    const StageTimer timer(Stage::ScreenGrab);
    Selection selected(memory.get(), section_.get());
    if (window_ != nullptr) {
      if (!PrintWindow(window_, memory.get(), kRenderFullContent) &&
          !BitBlt(memory.get(), 0, 0, width, height, from, 0, 0, SRCCOPY)) {
        return false;
      }
    } else if (!BitBlt(memory.get(), 0, 0, width, height, from, x, y, SRCCOPY | CAPTUREBLT)) {
      return false;
    }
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
    duplication_.reset();  // GDI from now on
  }
  WindowDc screen(nullptr);
  if (screen.get() == nullptr ||
      !Copy(screen.get(), monitorRect_.left, monitorRect_.top, monitorRect_.right - monitorRect_.left,
            monitorRect_.bottom - monitorRect_.top, frame)) {
    return {SourceSignal::NoPicture, L"The screen cannot be copied."};
  }
  return {SourceSignal::Picture, L""};
}

SourceReading ScreenSource::ReadWindow(VideoFrame& frame) {
  if (!IsWindow(window_)) return {SourceSignal::Lost, L"The window \"" + title_ + L"\" was closed."};
  if (IsIconic(window_)) return {SourceSignal::NoPicture, L"The window \"" + title_ + L"\" is minimised."};
  RECT bounds;
  if (!GetWindowRect(window_, &bounds)) return {SourceSignal::Lost, L"The window \"" + title_ + L"\" was closed."};
  // Even sides, so that any output layout takes the picture as it is.
  const int width = (bounds.right - bounds.left) & ~1;
  const int height = (bounds.bottom - bounds.top) & ~1;
  WindowDc dc(window_, true);
  if (dc.get() == nullptr || !Copy(dc.get(), 0, 0, width, height, frame)) {
    return {SourceSignal::NoPicture, L"The window \"" + title_ + L"\" cannot be copied."};
  }
  return {SourceSignal::Picture, L""};
}

}  // namespace producer_app
