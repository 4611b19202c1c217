/*
 * Keeps one icon in the shell's notification area. Add, SetTip and Remove describe it through
 * IconData, whose window and id together tell the shell which icon is meant. shown_ records
 * whether the shell took the icon, and without it SetTip and Remove do nothing.
 */
#include "producer_app/window/tray_icon.h"

#include <shellapi.h>

#include "producer_app/app_names.h"
#include "producer_app/window/control_ids.h"
#include "producer_app/window/gdi_owner.h"

namespace producer_window {

namespace {

constexpr UINT kIconId = 1;

NOTIFYICONDATAW IconData(HWND window, HICON icon, const std::wstring& tip) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = icon;
  // Cuts a tip that is too long for the shell's fixed array, and still terminates it.
  lstrcpynW(data.szTip, tip.c_str(), ARRAYSIZE(data.szTip));
  return data;
}

}  // namespace

bool TrayIcon::Add(HWND window, HICON icon, const std::wstring& tip) {
  // The shell refuses a second icon with the same window and id, so an earlier one goes first.
  Remove();
  window_ = window;
  icon_ = icon;
  tip_ = tip;
  NOTIFYICONDATAW data = IconData(window, icon, tip);
  shown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  return shown_;
}

void TrayIcon::SetTip(const std::wstring& tip) {
  // Callers may set the tip at every refresh; the shell is only called when the text differs.
  if (!shown_ || tip == tip_) return;
  tip_ = tip;
  NOTIFYICONDATAW data = IconData(window_, icon_, tip_);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayIcon::Remove() {
  if (!shown_) return;
  NOTIFYICONDATAW data = IconData(window_, icon_, tip_);
  Shell_NotifyIconW(NIM_DELETE, &data);
  shown_ = false;
}

void TrayIcon::ShowMenu(HWND window, bool sending) {
  MenuOwner menu(CreatePopupMenu());
  if (!menu) return;
  AppendMenuW(menu.get(), MF_STRING, kMenuStartStop, producer_app::StartStopWithMnemonic(sending).c_str());
  AppendMenuW(menu.get(), MF_STRING, kMenuShow, L"S&how");
  AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu.get(), MF_STRING, kMenuExit, L"E&xit");
  SetMenuDefaultItem(menu.get(), kMenuShow, FALSE);
  POINT cursor{};
  GetCursorPos(&cursor);
  // The menu closes when the user clicks elsewhere only if the window is
  // in the foreground while it is up.
  SetForegroundWindow(window);
  TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window, nullptr);
  // An empty message after the menu makes the window's thread switch tasks; without it the next
  // menu may close as soon as it opens.
  PostMessageW(window, WM_NULL, 0, 0);
}

}  // namespace producer_window
