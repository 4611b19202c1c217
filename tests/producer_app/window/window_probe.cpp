// Looks at the running application's window from another process, as an
// accessibility tool would, for the window tests' scripts:
//   producer_window_probe status   exit 0 when the status line shows its
//                                  text whole (wrapped, never cut)
//   producer_window_probe focus    prints the focused control's identifier
//   producer_window_probe sources  prints the source list's lines, one a line
//   producer_window_probe alive    exit 0 when the window answers within two
//                                  seconds; prints the button's words
//   producer_window_probe text     prints the status line's text
//   producer_window_probe window TITLE minimize|restore|hide|show|close
//                                  does that to another program's window
#include <windows.h>

#include <cstdio>
#include <string>

#include "producer_app/app_names.h"
#include "producer_app/window/control_ids.h"

namespace {

HWND MainWindow() { return FindWindowW(producer_app::kMainWindowClass, nullptr); }

// The control's text (WM_GETTEXT: GetWindowText reads only captions of
// another process's windows).
std::wstring TextOf(HWND control) {
  wchar_t text[2048] = {};
  SendMessageW(control, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
  return text;
}

int Status(HWND window) {
  HWND status = GetDlgItem(window, producer_window::kStatusLine);
  if (status == nullptr) {
    std::printf("no status line\n");
    return 2;
  }
  const std::wstring text = TextOf(status);
  RECT shown{};
  GetClientRect(status, &shown);
  const LRESULT lines = SendMessageW(status, EM_GETLINECOUNT, 0, 0);
  if (lines <= 0) {
    // Not a multi-line control: one line of text in the message font, which
    // must fit its width.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    HDC dc = GetDC(nullptr);
    const HGDIOBJ before = SelectObject(dc, font);
    SIZE one{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &one);
    SelectObject(dc, before);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    std::printf("status \"%ls\": one line of %ld px in %ld px\n", text.c_str(), one.cx, shown.right);
    return one.cx <= shown.right ? 0 : 1;
  }
  // As the control wrapped it: every line, the first at the top and the
  // last with room for a whole line below its top.
  auto top = [&](LRESULT line) {
    const LRESULT start = SendMessageW(status, EM_LINEINDEX, WPARAM(line), 0);
    return int(short(HIWORD(SendMessageW(status, EM_POSFROMCHAR, WPARAM(start), 0))));
  };
  const int step = lines > 1 ? top(1) - top(0) : 0;
  const int last = top(lines - 1);
  const bool whole = SendMessageW(status, EM_GETFIRSTVISIBLELINE, 0, 0) == 0 && last + step <= shown.bottom;
  std::printf("status \"%ls\": %d lines of %d px, the last at %d, in %ld px\n", text.c_str(), int(lines), step, last,
              shown.bottom);
  return whole ? 0 : 1;
}

int Focus(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || info.hwndFocus == nullptr) {
    std::printf("none\n");
    return 1;
  }
  std::printf("%d\n", GetDlgCtrlID(info.hwndFocus));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 3 && std::wstring(argv[1]) == L"window") {
    HWND other = FindWindowW(nullptr, argv[2]);
    if (other == nullptr) {
      std::printf("no window titled \"%ls\"\n", argv[2]);
      return 2;
    }
    const std::wstring what = argv[3];
    if (what == L"close") return PostMessageW(other, WM_CLOSE, 0, 0) ? 0 : 1;
    ShowWindow(other, what == L"minimize" ? SW_MINIMIZE : what == L"hide" ? SW_HIDE : what == L"show" ? SW_SHOW : SW_RESTORE);
    return 0;
  }
  HWND window = MainWindow();
  if (window == nullptr) {
    std::printf("no application window\n");
    return 2;
  }
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"status") return Status(window);
  if (command == L"focus") return Focus(window);
  if (command == L"text") {
    std::printf("%ls\n", TextOf(GetDlgItem(window, producer_window::kStatusLine)).c_str());
    return 0;
  }
  if (command == L"sources") {
    HWND list = GetDlgItem(window, producer_window::kSourceList);
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t line[512] = {};
      if (SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(i), 0) < 512) {
        SendMessageW(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(line));
      }
      std::printf("%ls\n", line);
    }
    return count > 0 ? 0 : 1;
  }
  if (command == L"alive") {
    DWORD_PTR answer = 0;
    const bool answered =
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer) != 0;
    std::printf("%s, the button says \"%ls\"\n", answered ? "answers" : "does not answer",
                TextOf(GetDlgItem(window, IDOK)).c_str());
    return answered ? 0 : 1;
  }
  std::printf("usage: producer_window_probe status|focus|sources|alive|text|window TITLE minimize|restore|hide|show|close\n");
  return 2;
}
