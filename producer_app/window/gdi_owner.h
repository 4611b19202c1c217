// Owners of the window's GDI and USER objects (fonts, icons, menus), each
// freed by its own function when the owner goes away.
// Threads: the window's thread.
#pragma once

#include <windows.h>

#include <utility>

namespace producer_window {

template <typename Handle, BOOL(WINAPI* Free)(Handle)>
class GdiOwner {
 public:
  GdiOwner() = default;
  explicit GdiOwner(Handle handle) : handle_(handle) {}
  ~GdiOwner() { reset(); }
  GdiOwner(GdiOwner&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  GdiOwner& operator=(GdiOwner&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  GdiOwner(const GdiOwner&) = delete;
  GdiOwner& operator=(const GdiOwner&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset(Handle handle = nullptr) {
    Handle old = std::exchange(handle_, handle);
    if (old != nullptr) Free(old);
  }

 private:
  Handle handle_ = nullptr;
};

inline BOOL WINAPI DeleteFont(HFONT font) { return DeleteObject(font); }

using FontOwner = GdiOwner<HFONT, DeleteFont>;
using IconOwner = GdiOwner<HICON, DestroyIcon>;
using MenuOwner = GdiOwner<HMENU, DestroyMenu>;

}  // namespace producer_window
