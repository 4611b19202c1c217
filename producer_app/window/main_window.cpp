// The main window: its creation, its layout and its messages.
#include "producer_app/window/main_window.h"

#include <commctrl.h>

#include "producer_app/app_names.h"
#include "producer_app/resources/resource_ids.h"
#include "producer_app/window/control_ids.h"
#include "producer_app/window/dpi.h"
#include "producer_app/window/layout.h"

namespace producer_window {

namespace {

constexpr UINT_PTR kPreviewTimer = 1;  // the preview, at about the camera's rate
constexpr UINT_PTR kStatusTimer = 2;   // the status line, a few times a second
constexpr UINT kPreviewPeriodMs = 33;
constexpr UINT kStatusPeriodMs = 250;

IconOwner LoadAppIcon(int size) {
  return IconOwner(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_QUORVIA_PRODUCER),
                                                 IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

}  // namespace

MainWindow::MainWindow(producer_app::AppModel& model, CameraClaim& claim) : model_(model), claim_(claim) {}

MainWindow::~MainWindow() {
  if (window() != nullptr) DestroyWindow(window());
}

bool MainWindow::Create(bool minimized) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  bigIcon_ = LoadAppIcon(GetSystemMetrics(SM_CXICON));
  smallIcon_ = LoadAppIcon(GetSystemMetrics(SM_CXSMICON));
  WNDCLASSEXW type{};
  type.hInstance = instance;
  type.hIcon = bigIcon_.get();
  type.hIconSm = smallIcon_.get();
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  // WS_EX_CONTROLPARENT: Tab and the mnemonics move through the controls.
  if (!WindowBase::Create(kMainWindowClass, type, WS_EX_CONTROLPARENT, producer_app::kAppName,
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr,
                          nullptr)) {
    return false;
  }
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  CreateControls();
  ApplyDpi(DpiOf(window()));
  const SIZE client = OpeningClientSize(dpi_, TextHeight(font_.get()));
  RECT frame{0, 0, client.cx, client.cy};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
  PlaceApart(frame.right - frame.left, frame.bottom - frame.top);

  FillSources();
  FillModes();
  FillCameras();
  FillOutputs();
  FillEffects();
  SendMessageW(mirror_, BM_SETCHECK, model_.Settings().mirror ? BST_CHECKED : BST_UNCHECKED, 0);
  tray_.Add(window(), smallIcon_.get(), TrayTip());
  Refresh();
  SetTimer(window(), kPreviewTimer, kPreviewPeriodMs, nullptr);
  SetTimer(window(), kStatusTimer, kStatusPeriodMs, nullptr);
  if (!minimized) {
    ShowWindow(window(), SW_SHOWNORMAL);
    SetFocus(sources_.control());
  }
  UpdatePreviewWanted();
  return true;
}

namespace {

struct OtherWindows {
  HWND own;
  std::vector<RECT> frames;
};

BOOL CALLBACK AddOtherWindow(HWND window, LPARAM context) {
  auto& others = *reinterpret_cast<OtherWindows*>(context);
  wchar_t type[64];
  RECT frame{};
  if (window != others.own && IsWindowVisible(window) && GetClassNameW(window, type, 64) > 0 &&
      lstrcmpW(type, kMainWindowClass) == 0 && GetWindowRect(window, &frame)) {
    others.frames.push_back(frame);
  }
  return TRUE;
}

bool Overlaps(const RECT& a, const std::vector<RECT>& others) {
  RECT common{};
  for (const RECT& other : others) {
    if (IntersectRect(&common, &a, &other)) return true;
  }
  return false;
}

}  // namespace

void MainWindow::PlaceApart(int width, int height) {
  // Where Windows put it, unless another instance's window is there: then
  // beside it, below it, or else a step down and to the right of it.
  RECT frame{};
  GetWindowRect(window(), &frame);
  frame.right = frame.left + width;
  frame.bottom = frame.top + height;
  OtherWindows others{window(), {}};
  EnumWindows(&AddOtherWindow, reinterpret_cast<LPARAM>(&others));
  if (!others.frames.empty()) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromRect(&others.frames.front(), MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT area = monitor.rcWork;
    const RECT first = others.frames.front();
    const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    const POINT tries[] = {{first.right, first.top}, {first.left, first.bottom}, {first.left + step, first.top + step}};
    for (const POINT& corner : tries) {
      const RECT place{corner.x, corner.y, corner.x + width, corner.y + height};
      const bool inside = place.right <= area.right && place.bottom <= area.bottom;
      if ((inside && !Overlaps(place, others.frames)) || &corner == &tries[2]) {
        frame = place;
        break;
      }
    }
  }
  SetWindowPos(window(), nullptr, frame.left, frame.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::CreateControls() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  auto make = [&](DWORD exStyle, const wchar_t* type, const wchar_t* text, DWORD style, int id) {
    return CreateWindowExW(exStyle, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window(),
                           reinterpret_cast<HMENU>(INT_PTR(id)), instance, nullptr);
  };
  const DWORD list = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
  // Created in tab order: each label just before the list it names, so
  // that the label's mnemonic moves to that list.
  sourceLabel_ = make(0, WC_STATICW, L"&Source:", SS_LEFT, kSourceLabel);
  sources_ = ComboBox(make(0, WC_COMBOBOXW, L"", list | WS_GROUP, kSourceList));
  modeLabel_ = make(0, WC_STATICW, L"M&ode:", SS_LEFT, kModeLabel);
  modes_ = ComboBox(make(0, WC_COMBOBOXW, L"", list, kModeList));
  cameraLabel_ = make(0, WC_STATICW, L"&Camera:", SS_LEFT, kCameraLabel);
  cameras_ = ComboBox(make(0, WC_COMBOBOXW, L"", list, kCameraList));
  outputLabel_ = make(0, WC_STATICW, L"O&utput:", SS_LEFT, kOutputLabel);
  outputSizes_ = ComboBox(make(0, WC_COMBOBOXW, L"", list, kOutputSizeList));
  outputRates_ = ComboBox(make(0, WC_COMBOBOXW, L"", list, kOutputRateList));
  mirror_ = make(0, WC_BUTTONW, L"&Mirror (flip left to right)", BS_AUTOCHECKBOX | WS_TABSTOP, kMirrorBox);
  effectLabel_ = make(0, WC_STATICW, L"&Effect:", SS_LEFT, kEffectLabel);
  effects_ = ComboBox(make(0, WC_COMBOBOXW, L"", list, kEffectList));
  strengths_ = ComboBox(make(0, WC_COMBOBOXW, L"", list, kStrengthList));
  startButton_ = make(0, WC_BUTTONW, producer_app::StartStopWithMnemonic(false).c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP,
                      kStartButton);
  preview_ = PreviewView::Create(window(), kPreview);
  // A read-only edit control: it wraps a long word (a path) too, and its
  // words can be copied.
  statusLine_ = make(0, WC_EDITW, L"", ES_MULTILINE | ES_READONLY, kStatusLine);
  SendMessageW(statusLine_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
}

void MainWindow::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  font_ = MessageFont(dpi);
  for (HWND child = GetWindow(window(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
  }
  SendMessageW(window(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  LayOutControls();
}

void MainWindow::LayOutControls() {
  RECT client{};
  GetClientRect(window(), &client);
  const WindowLayout layout = LayOut(dpi_, TextHeight(font_.get()), client.right, client.bottom, statusLines_);
  // A drop-down list's height includes its open list.
  const int openList = Scale(220, dpi_);
  struct Placement {
    HWND control;
    RECT box;
    int extra;
  };
  const Placement placements[] = {
      {sourceLabel_, layout.sourceLabel, 0},           {sources_.control(), layout.sourceList, openList},
      {modeLabel_, layout.modeLabel, 0},               {modes_.control(), layout.modeList, openList},
      {cameraLabel_, layout.cameraLabel, 0},           {cameras_.control(), layout.cameraList, openList},
      {outputLabel_, layout.outputLabel, 0},           {outputSizes_.control(), layout.outputSizeList, openList},
      {outputRates_.control(), layout.outputRateList, openList}, {mirror_, layout.mirrorBox, 0},
      {effectLabel_, layout.effectLabel, 0},           {effects_.control(), layout.effectList, openList},
      {strengths_.control(), layout.strengthList, openList},
      {startButton_, layout.startButton, 0},           {preview_ ? preview_->window() : nullptr, layout.preview, 0},
      {statusLine_, layout.statusLine, 0},
  };
  HDWP moves = BeginDeferWindowPos(int(ARRAYSIZE(placements)));
  for (const Placement& p : placements) {
    if (moves == nullptr) break;
    if (p.control == nullptr) continue;
    moves = DeferWindowPos(moves, p.control, nullptr, p.box.left, p.box.top, p.box.right - p.box.left,
                           p.box.bottom - p.box.top + p.extra, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (moves != nullptr) EndDeferWindowPos(moves);
}

void MainWindow::FitStatus(const std::wstring& text) {
  RECT client{};
  GetClientRect(window(), &client);
  const int lineHeight = TextHeight(font_.get());
  // A little narrower than the line, so that a wrap the control makes a
  // pixel sooner than DrawText finds no line missing.
  RECT box{0, 0, std::max(1, StatusWidth(dpi_, lineHeight, client.right) - Scale(4, dpi_)), 0};
  HDC dc = GetDC(statusLine_);
  const HGDIOBJ before = SelectObject(dc, font_.get());
  DrawTextW(dc, text.c_str(), int(text.size()), &box, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  SelectObject(dc, before);
  ReleaseDC(statusLine_, dc);
  const int lines = std::max(1, int(box.bottom - box.top + lineHeight - 1) / std::max(1, lineHeight));
  if (lines == statusLines_) return;
  statusLines_ = lines;
  // The window makes room when the preview cannot give it.
  const SIZE smallest = SmallestClientSize(dpi_, lineHeight, statusLines_);
  if (client.bottom < smallest.cy && !IsZoomed(window()) && !IsIconic(window())) {
    RECT frame{0, 0, client.right, smallest.cy};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
    SetWindowPos(window(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  LayOutControls();
}

int MainWindow::Run() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Alt+F4 closes the window whichever control has the focus (some
    // drop-down lists would take F4 for themselves).
    if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 && window() != nullptr &&
        IsChild(window(), message.hwnd)) {
      PostMessageW(window(), WM_SYSCOMMAND, SC_CLOSE, 0);
      continue;
    }
    if (window() != nullptr && IsDialogMessageW(window(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return int(message.wParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case DM_GETDEFID:
      return MAKELRESULT(kStartButton, DC_HASDEFID);
    case kCommitListMessage:
      CommitList(int(wParam));
      return 0;
    case WM_NEXTDLGCTL: {
      // IsDialogMessage moves a label's mnemonic (Alt+S, Alt+C, Alt+U, Alt+E) to
      // the label and on to the next control with this message, which only
      // a dialog's own procedure would otherwise handle.
      HWND target = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                        : GetNextDlgTabItem(window(), GetFocus(), wParam != 0 ? TRUE : FALSE);
      if (target != nullptr) SetFocus(target);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kPreviewTimer) RefreshPreview();
      if (wParam == kStatusTimer) Refresh();
      return 0;
    case WM_SIZE:
      // A new width may wrap the status onto more lines, for which the
      // window then makes room.
      if (wParam != SIZE_MINIMIZED && !shownStatus_.empty()) FitStatus(shownStatus_);
      LayOutControls();
      UpdatePreviewWanted();  // minimized or restored
      return 0;
    case WM_SHOWWINDOW:
      // Sent before the window is shown or hidden: looked at once it is.
      PostMessageW(window(), kPreviewWantedMessage, 0, 0);
      break;
    case kPreviewWantedMessage:
      UpdatePreviewWanted();
      return 0;
    case WM_GETMINMAXINFO: {
      if (!font_) break;
      const SIZE smallest = SmallestClientSize(dpi_, TextHeight(font_.get()), statusLines_);
      RECT frame{0, 0, smallest.cx, smallest.cy};
      AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = POINT{frame.right - frame.left, frame.bottom - frame.top};
      return 0;
    }
    case WM_DPICHANGED: {
      ApplyDpi(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window(), nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case kTrayMessage:
      // The icon has no NIM_SETVERSION, so the shell sends the mouse
      // messages themselves, for the keyboard too (Enter, Space and the
      // menu key on the icon come as WM_RBUTTONDOWN and WM_RBUTTONUP);
      // WM_CONTEXTMENU and NIN_SELECT come only to icons of version 4.
      if (lParam == WM_LBUTTONDBLCLK || lParam == WM_LBUTTONUP) ShowFromTray();
      if (lParam == WM_RBUTTONUP) TrayIcon::ShowMenu(window(), model_.IsSending());
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE) model_.Stop();  // clients show the notice, even as Windows shuts down
      return 0;
    case WM_DESTROY:
      KillTimer(window(), kPreviewTimer);
      KillTimer(window(), kStatusTimer);
      tray_.Remove();
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    tray_.Add(window(), smallIcon_.get(), TrayTip());  // Explorer restarted
    Refresh();
    return 0;
  }
  if (message == ShowWindowMessage()) {
    if (int(wParam) != claim_.camera()) return 0;
    ShowFromTray();
    note_ = std::wstring(producer_app::kAppName) + L" was started again for this camera: this window feeds it.";
    Refresh();
    return kShowAnswer;
  }
  return Default(message, wParam, lParam);
}

}  // namespace producer_window
