// The application's icon in the notification area, from the window's
// creation to its end: its tip names the camera and the state, and its
// menu offers Start/Stop, Show and Exit.
// Threads: the window's thread.
#pragma once

#include <windows.h>

#include <string>

namespace producer_window {

// The message the icon sends the window; lParam is the mouse message, as
// the shell sends it to an icon that never asked for a version.
inline constexpr UINT kTrayMessage = WM_APP + 1;

class TrayIcon {
 public:
  TrayIcon() = default;
  ~TrayIcon() { Remove(); }
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Adds the icon for `window`; again after Explorer restarted. False when
  // the shell has no notification area.
  bool Add(HWND window, HICON icon, const std::wstring& tip);
  void SetTip(const std::wstring& tip);
  void Remove();
  bool shown() const { return shown_; }

  // The icon's menu at the cursor; the chosen command goes to the window
  // as WM_COMMAND.
  static void ShowMenu(HWND window, bool sending);

 private:
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  std::wstring tip_;
  bool shown_ = false;
};

}  // namespace producer_window
