// The main window: its creation, its layout and its messages.
#include "producer_app/window/main_window.h"

#include <commctrl.h>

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
  if (window_ != nullptr) DestroyWindow(window_);
}

bool MainWindow::Create(bool minimized) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  bigIcon_ = LoadAppIcon(GetSystemMetrics(SM_CXICON));
  smallIcon_ = LoadAppIcon(GetSystemMetrics(SM_CXSMICON));
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = &MainWindow::Procedure;
  type.hInstance = instance;
  type.hIcon = bigIcon_.get();
  type.hIconSm = smallIcon_.get();
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  type.lpszClassName = kMainWindowClass;
  if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

  // WS_EX_CONTROLPARENT: Tab and the mnemonics move through the controls.
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kMainWindowClass, L"Quorvia Producer",
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr,
                            nullptr, instance, this);
  if (window_ == nullptr) return false;
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  CreateControls();
  ApplyDpi(DpiOf(window_));
  const SIZE client = OpeningClientSize(dpi_, TextHeight(font_.get()));
  RECT frame{0, 0, client.cx, client.cy};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  FillSources();
  FillModes();
  FillCameras();
  FillOutputs();
  FillEffects();
  SendMessageW(mirror_, BM_SETCHECK, model_.Settings().mirror ? BST_CHECKED : BST_UNCHECKED, 0);
  tray_.Add(window_, smallIcon_.get(), L"Quorvia Producer");
  Refresh();
  SetTimer(window_, kPreviewTimer, kPreviewPeriodMs, nullptr);
  SetTimer(window_, kStatusTimer, kStatusPeriodMs, nullptr);
  if (!minimized) {
    ShowWindow(window_, SW_SHOWNORMAL);
    SetFocus(sources_.control());
  }
  return true;
}

void MainWindow::CreateControls() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  auto make = [&](DWORD exStyle, const wchar_t* type, const wchar_t* text, DWORD style, int id) {
    return CreateWindowExW(exStyle, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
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
  startButton_ = make(0, WC_BUTTONW, StartButtonText(false), BS_DEFPUSHBUTTON | WS_TABSTOP, kStartButton);
  preview_ = std::make_unique<PreviewView>(window_, kPreview);
  statusLine_ = make(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, kStatusLine);
}

void MainWindow::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  font_ = MessageFont(dpi);
  for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
  }
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  LayOutControls();
}

void MainWindow::LayOutControls() {
  RECT client{};
  GetClientRect(window_, &client);
  const WindowLayout layout = LayOut(dpi_, TextHeight(font_.get()), client.right, client.bottom);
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
      {outputRates_.control(), layout.outputRateList, openList},
      {effectLabel_, layout.effectLabel, 0},           {effects_.control(), layout.effectList, openList},
      {strengths_.control(), layout.strengthList, openList}, {mirror_, layout.mirrorBox, 0},
      {startButton_, layout.startButton, 0},           {preview_->window(), layout.preview, 0},
      {statusLine_, layout.statusLine, 0},
  };
  HDWP moves = BeginDeferWindowPos(int(ARRAYSIZE(placements)));
  for (const Placement& p : placements) {
    if (moves == nullptr) break;
    moves = DeferWindowPos(moves, p.control, nullptr, p.box.left, p.box.top, p.box.right - p.box.left,
                           p.box.bottom - p.box.top + p.extra, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (moves != nullptr) EndDeferWindowPos(moves);
}

int MainWindow::Run() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Alt+F4 closes the window whichever control has the focus (some
    // drop-down lists would take F4 for themselves).
    if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 && window_ != nullptr &&
        IsChild(window_, message.hwnd)) {
      PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
      continue;
    }
    if (window_ != nullptr && IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return int(message.wParam);
}

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<MainWindow*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case DM_GETDEFID:
      return MAKELRESULT(kStartButton, DC_HASDEFID);
    case WM_NEXTDLGCTL: {
      // A label's mnemonic asks the window, as it would a dialog, to move
      // the focus to the label and on to the control after it; a window
      // that is not a dialog must do that itself.
      const HWND next = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                            : GetNextDlgTabItem(window_, GetFocus(), wParam != 0 ? TRUE : FALSE);
      if (next != nullptr) SetFocus(next);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kPreviewTimer) RefreshPreview();
      if (wParam == kStatusTimer) Refresh();
      return 0;
    case WM_SIZE:
      LayOutControls();
      return 0;
    case WM_GETMINMAXINFO: {
      if (!font_) break;
      const SIZE smallest = SmallestClientSize(dpi_, TextHeight(font_.get()));
      RECT frame{0, 0, smallest.cx, smallest.cy};
      AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = POINT{frame.right - frame.left, frame.bottom - frame.top};
      return 0;
    }
    case WM_DPICHANGED: {
      ApplyDpi(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case kTrayMessage:
      if (LOWORD(lParam) == WM_LBUTTONDBLCLK || LOWORD(lParam) == WM_LBUTTONUP) ShowFromTray();
      if (LOWORD(lParam) == WM_RBUTTONUP || LOWORD(lParam) == WM_CONTEXTMENU)
        TrayIcon::ShowMenu(window_, model_.IsSending());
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
      KillTimer(window_, kPreviewTimer);
      KillTimer(window_, kStatusTimer);
      tray_.Remove();
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    tray_.Add(window_, smallIcon_.get(), L"Quorvia Producer");  // Explorer restarted
    Refresh();
    return 0;
  }
  if (message == ShowWindowMessage()) {
    if (int(wParam) != claim_.camera()) return 0;
    ShowFromTray();
    note_ = L"Quorvia Producer was started again for this camera: this window feeds it.";
    Refresh();
    return kShowAnswer;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace producer_window
