// A drop-down list of the window, by its handle: each line has words and a
// number the window uses to find what the line stands for.
// Threads: the window's thread.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace producer_window {

class ComboBox {
 public:
  ComboBox() = default;
  explicit ComboBox(HWND control) : control_(control) {}

  HWND control() const { return control_; }
  void Clear() const { SendMessageW(control_, CB_RESETCONTENT, 0, 0); }
  void Add(const std::wstring& text, LPARAM data) const {
    const LRESULT index = SendMessageW(control_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (index >= 0) SendMessageW(control_, CB_SETITEMDATA, WPARAM(index), data);
  }
  // Selects the first line with this number; false when there is none.
  bool SelectData(LPARAM data) const {
    const LRESULT count = SendMessageW(control_, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      if (SendMessageW(control_, CB_GETITEMDATA, WPARAM(i), 0) == data) {
        SendMessageW(control_, CB_SETCURSEL, WPARAM(i), 0);
        return true;
      }
    }
    return false;
  }
  // The selected line's number, or `none` when nothing is selected.
  LPARAM SelectedData(LPARAM none = -1) const {
    const LRESULT index = SendMessageW(control_, CB_GETCURSEL, 0, 0);
    return index < 0 ? none : SendMessageW(control_, CB_GETITEMDATA, WPARAM(index), 0);
  }
  void Enable(bool enabled) const { EnableWindow(control_, enabled ? TRUE : FALSE); }

 private:
  HWND control_ = nullptr;
};

}  // namespace producer_window
