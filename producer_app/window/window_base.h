// The one window procedure the application's own windows share: a window
// made with Create delivers its messages to the object's Handle, with the
// real handle, from WM_NCCREATE to WM_NCDESTROY; after WM_NCDESTROY the
// object no longer holds the handle and the window no longer points at the
// object. A window that could not be made leaves nothing behind.
// Threads: the window's thread.
#pragma once

#include <windows.h>

namespace producer_window {

class WindowBase {
 public:
  WindowBase() = default;
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  // The window, or null before Create and after it is gone.
  HWND window() const { return window_; }

 protected:
  // Destroys the window if it is still there, without the object's
  // handling (a class that handles WM_DESTROY destroys its window itself).
  ~WindowBase();

  // Registers `className` (once per process) and makes the window; false
  // when either fails, and window() is then null.
  bool Create(const wchar_t* className, const WNDCLASSEXW& type, DWORD exStyle, const wchar_t* title, DWORD style,
              int x, int y, int width, int height, HWND parent, HMENU menuOrId);

  // The object's own handling; what it leaves goes to Default.
  virtual LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window_, message, wParam, lParam);
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
};

}  // namespace producer_window
