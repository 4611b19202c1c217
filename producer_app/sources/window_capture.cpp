#include "producer_app/sources/window_capture.h"

#include <cstring>

namespace producer_app {
namespace {

// PrintWindow's flag for windows that draw with DirectComposition (Windows
// 8.1 and later); older systems ignore it.
constexpr UINT kRenderFullContent = 0x00000002;

constexpr WindowCopyWay kWays[] = {WindowCopyWay::kPrintWindow, WindowCopyWay::kWindowDc, WindowCopyWay::kScreenArea};

}  // namespace

bool BlackAllOver(const uint8_t* bgrx, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, bgrx + i * 4, 4);
    if ((pixel & 0x00FFFFFFu) != 0) return false;
  }
  return true;
}

bool WindowCapture::CopyBy(WindowCopyWay way, HDC memory, int width, int height, const RECT& bounds) {
  // Each way paints the whole section; what it leaves is black.
  std::memset(section_.bits(), 0, size_t(width) * size_t(height) * 4);
  bool copied = false;
  switch (way) {
    case WindowCopyWay::kPrintWindow:
      copied = PrintWindow(window_, memory, kRenderFullContent) != FALSE;
      break;
    case WindowCopyWay::kWindowDc: {
      WindowDc dc(window_, true);
      copied = dc.get() != nullptr && BitBlt(memory, 0, 0, width, height, dc.get(), 0, 0, SRCCOPY) != FALSE;
      break;
    }
    case WindowCopyWay::kScreenArea: {
      // Only what is shown can be read from the screen.
      if (!IsWindowVisible(window_)) return false;
      WindowDc screen(nullptr);
      copied = screen.get() != nullptr &&
               BitBlt(memory, 0, 0, width, height, screen.get(), bounds.left, bounds.top, SRCCOPY | CAPTUREBLT) != FALSE;
      break;
    }
  }
  GdiFlush();
  return copied && !BlackAllOver(section_.bits(), size_t(width) * size_t(height));
}

WindowCopyResult WindowCapture::Copy(VideoFrame& frame) {
  if (!IsWindow(window_)) return WindowCopyResult::Closed;
  if (IsIconic(window_)) return WindowCopyResult::Minimized;
  RECT bounds;
  if (!GetWindowRect(window_, &bounds)) return WindowCopyResult::Closed;
  // Even sides, so that any output layout takes the picture as it is.
  const int width = (bounds.right - bounds.left) & ~1;
  const int height = (bounds.bottom - bounds.top) & ~1;
  if (width <= 0 || height <= 0) return WindowCopyResult::Minimized;
  WindowDc screen(nullptr);
  MemoryDc memory(screen.get());
  if (memory.get() == nullptr) return WindowCopyResult::Failed;
  if (section_.width() != width || section_.height() != height) {
    if (!section_.Create(memory.get(), width, height)) return WindowCopyResult::Failed;
  }
  Selection selected(memory.get(), section_.get());
  // The way that worked last, then the others in order.
  bool copied = CopyBy(way_, memory.get(), width, height, bounds);
  for (WindowCopyWay way : kWays) {
    if (copied) break;
    if (way == way_) continue;
    if (CopyBy(way, memory.get(), width, height, bounds)) {
      way_ = way;
      copied = true;
    }
  }
  if (!copied) return IsWindowVisible(window_) ? WindowCopyResult::Blank : WindowCopyResult::Hidden;
  frame.Resize(width, height);
  std::memcpy(frame.bgrx.data(), section_.bits(), frame.bgrx.size());
  return WindowCopyResult::Picture;
}

}  // namespace producer_app
