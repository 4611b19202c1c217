/*
 * Ties a window to its C++ object through the window's user data. Create passes the object to
 * CreateWindowExW, Procedure stores it at WM_NCCREATE, and later messages find it there and go to
 * Handle. The tie is cut by WM_NCDESTROY or by the destructor, whichever comes first.
 */
#include "producer_app/window/window_base.h"

namespace producer_window {

WindowBase::~WindowBase() {
  // The derived object is gone already: the window's last messages go to
  // the default procedure.
  if (HWND window = window_) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    window_ = nullptr;
    DestroyWindow(window);
  }
}

bool WindowBase::Create(const wchar_t* className, const WNDCLASSEXW& type, DWORD exStyle, const wchar_t* title,
                        DWORD style, int x, int y, int width, int height, HWND parent, HMENU menuOrId) {
  WNDCLASSEXW ours = type;
  ours.cbSize = sizeof ours;
  ours.lpfnWndProc = &WindowBase::Procedure;
  ours.lpszClassName = className;
  if (ours.hInstance == nullptr) ours.hInstance = GetModuleHandleW(nullptr);
  // A second window of the same class finds it registered already, which is no failure.
  if (RegisterClassExW(&ours) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  const HWND made = CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, menuOrId,
                                    ours.hInstance, this);
  // A window whose creation failed after WM_NCCREATE has had its
  // WM_NCDESTROY, which cleared window_ already.
  return made != nullptr && window_ == made;
}

LRESULT CALLBACK WindowBase::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<WindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    // Set before CreateWindowExW returns, since Handle already needs the handle during creation.
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<WindowBase*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE.
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // Handle must not delete the object here: window_ is still cleared afterwards.
    const LRESULT result = self->Handle(message, wParam, lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return result;
  }
  return self->Handle(message, wParam, lParam);
}

}  // namespace producer_window
