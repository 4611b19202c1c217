// The main window's commands (its controls', its menu's and the icon's),
// closing, and what it shows of the model's state.
#include "producer_app/window/main_window.h"

#include "producer_app/window/control_ids.h"

namespace producer_window {

void MainWindow::Command(int id, int notification) {
  switch (id) {
    case kSourceList:
      if (notification == CBN_SELCHANGE) SourceChosen();
      break;
    case kModeList:
      if (notification == CBN_SELCHANGE) ModeChosen();
      break;
    case kCameraList:
      if (notification == CBN_SELCHANGE) CameraChosen();
      break;
    case kOutputSizeList:
    case kOutputRateList:
      if (notification == CBN_SELCHANGE) OutputChosen();
      break;
    case kEffectList:
      if (notification == CBN_SELCHANGE) EffectChosen();
      break;
    case kStrengthList:
      if (notification == CBN_SELCHANGE) StrengthChosen();
      break;
    case kMirrorBox:
      if (notification == BN_CLICKED) model_.SetMirror(SendMessageW(mirror_, BM_GETCHECK, 0, 0) == BST_CHECKED);
      break;
    case kStartButton:
    case kMenuStartStop:
      StartOrStop();
      break;
    case kMenuShow:
      ShowFromTray();
      break;
    case kMenuExit:
      Exit();
      break;
    default:  // IDCANCEL (Escape) closes nothing: the window is closed with its close box
      break;
  }
}

void MainWindow::StartOrStop() {
  note_.clear();
  if (model_.IsSending()) model_.Stop();
  else model_.Start();
  Refresh();
  RefreshPreview();
}

void MainWindow::Close() {
  if (!IsWindowVisible(window_) || !model_.IsSending()) {
    Exit();
    return;
  }
  const std::wstring question = L"Keep sending to \"" + cameraName_ +
                                L"\" from the notification area?\n\nYes: the camera keeps its picture and Quorvia "
                                L"Producer stays in the notification area.\nNo: stop the camera and exit.";
  switch (MessageBoxW(window_, question.c_str(), L"Quorvia Producer", MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      ShowWindow(window_, SW_HIDE);
      break;
    case IDNO:
      Exit();
      break;
    default:
      break;
  }
}

void MainWindow::ShowFromTray() {
  ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window_);
}

void MainWindow::Exit() {
  model_.Stop();  // "no frame": clients show the notice
  if (window_ != nullptr) DestroyWindow(window_);
}

void MainWindow::Refresh() {
  if (window_ == nullptr) return;
  std::wstring text = model_.StatusText();
  if (!note_.empty()) text += L" " + note_;
  if (text != shownStatus_) {
    shownStatus_ = text;
    SetWindowTextW(statusLine_, text.c_str());
  }
  const std::wstring button = StartButtonText(model_.IsSending());
  wchar_t shown[64] = {};
  GetWindowTextW(startButton_, shown, 64);
  if (button != shown) SetWindowTextW(startButton_, button.c_str());
  tray_.SetTip(model_.IsSending() ? L"Quorvia Producer: sending to " + cameraName_ : L"Quorvia Producer: stopped");
}

void MainWindow::RefreshPreview() {
  if (window_ == nullptr || !preview_) return;
  const producer_app::SendStatus status = model_.Status();
  const bool picture = status.sending && status.havePicture;
  const bool fresh = model_.CopyPreview(preview_->frame());
  if (fresh || picture != previewPicture_) {
    previewPicture_ = picture;
    preview_->Shown(picture);
  }
}

}  // namespace producer_window
