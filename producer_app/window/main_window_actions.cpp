// The main window's commands (its controls', its menu's and the icon's),
// closing, and what it shows of the model's state.
#include "producer_app/window/main_window.h"

#include "producer_app/app_names.h"
#include "producer_app/window/control_ids.h"

namespace producer_window {

void MainWindow::Command(int id, int notification) {
  switch (id) {
    case kSourceList:
    case kModeList:
    case kCameraList:
    case kOutputSizeList:
    case kOutputRateList:
    case kEffectList:
    case kStrengthList:
      ListNotice(id, notification);
      break;
    case kMirrorBox:
      if (notification == BN_CLICKED) model_.SetMirror(SendMessageW(mirror_, BM_GETCHECK, 0, 0) == BST_CHECKED);
      break;
    case kStartButton:
      // Enter on a list whose line was arrowed to makes that choice, as
      // it would in a dialog, and presses nothing else.
      if (pendingList_ != 0) {
        CommitList(pendingList_);
        break;
      }
      StartOrStop();
      break;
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

void MainWindow::ListNotice(int id, int notification) {
  // A line takes effect when it is chosen: the open list closed on it, or
  // Enter (or leaving the list) after arrowing to it in the closed list;
  // not at each line passed on the way.
  switch (notification) {
    case CBN_DROPDOWN:
      // Windows opened (and devices plugged in) since the list was filled
      // are there when it opens.
      if (id == kSourceList && pendingList_ != id) FillSources();
      break;
    case CBN_SELCHANGE:
      pendingList_ = id;
      if (SendMessageW(GetDlgItem(window(), id), CB_GETDROPPEDSTATE, 0, 0) == FALSE) break;
      break;
    case CBN_CLOSEUP:
      // The selection settles after the list closes (and Escape puts the
      // old line back): the choice is read once it has.
      PostMessageW(window(), kCommitListMessage, WPARAM(id), 0);
      break;
    case CBN_KILLFOCUS:
      if (pendingList_ == id) CommitList(id);
      break;
    default:
      break;
  }
}

void MainWindow::CommitList(int id) {
  if (pendingList_ == id) pendingList_ = 0;
  switch (id) {
    case kSourceList:
      SourceChosen();
      break;
    case kModeList:
      ModeChosen();
      break;
    case kCameraList:
      CameraChosen();
      break;
    case kOutputSizeList:
    case kOutputRateList:
      OutputChosen();
      break;
    case kEffectList:
      EffectChosen();
      break;
    case kStrengthList:
      StrengthChosen();
      break;
    default:
      break;
  }
}

void MainWindow::StartOrStop() {
  // Neither Start nor Stop waits for the source or pumps messages; the
  // guard keeps a press that arrives while one is handled (from a dialog's
  // or menu's own message loop) from running inside it.
  if (startingOrStopping_) return;
  startingOrStopping_ = true;
  note_.clear();
  if (model_.IsSending()) model_.Stop();
  else model_.Start();
  Refresh();
  RefreshPreview();
  startingOrStopping_ = false;
}

void MainWindow::Close() {
  if (!IsWindowVisible(window()) || !model_.IsSending()) {
    Exit();
    return;
  }
  const std::wstring question = L"Keep sending to \"" + cameraName_ +
                                L"\" from the notification area?\n\nYes: the camera keeps its picture and Quorvia "
                                L"Producer stays in the notification area.\nNo: stop the camera and exit.";
  switch (MessageBoxW(window(), question.c_str(), producer_app::kAppName, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      ShowWindow(window(), SW_HIDE);
      UpdatePreviewWanted();
      break;
    case IDNO:
      Exit();
      break;
    default:
      break;
  }
}

void MainWindow::ShowFromTray() {
  ShowWindow(window(), IsIconic(window()) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window());
  UpdatePreviewWanted();
}

void MainWindow::UpdatePreviewWanted() {
  // Before Start the chosen source runs for the preview, but only while
  // someone can see it.
  if (window() != nullptr) model_.SetPreviewWanted(IsWindowVisible(window()) && !IsIconic(window()));
}

void MainWindow::Exit() {
  model_.SetPreviewWanted(false);
  model_.Stop();  // "no frame": clients show the notice
  if (window() != nullptr) DestroyWindow(window());
}

void MainWindow::Refresh() {
  if (window() == nullptr) return;
  std::wstring text = model_.StatusText();
  if (!note_.empty()) text += L" " + note_;
  if (text != shownStatus_) {
    shownStatus_ = text;
    FitStatus(text);
    SetWindowTextW(statusLine_, text.c_str());
  }
  const std::wstring button = producer_app::StartStopWithMnemonic(model_.IsSending());
  wchar_t shown[64] = {};
  GetWindowTextW(startButton_, shown, 64);
  if (button != shown) SetWindowTextW(startButton_, button.c_str());
  tray_.SetTip(TrayTip());
}

std::wstring MainWindow::TrayTip() const {
  // The camera named, so that two instances' icons are told apart.
  const std::wstring camera = cameraName_.empty() ? producer_app::CameraName(model_.Settings().camera) : cameraName_;
  return producer_app::DescribeForTray(model_.Status(), camera);
}

void MainWindow::RefreshPreview() {
  if (window() == nullptr || !preview_) return;
  // Nobody sees the preview of a minimized or hidden window: no picture
  // made, no copy, no drawing; the next tick after it is shown again
  // brings the newest. Shown, the sender makes it at the size drawn.
  if (!IsWindowVisible(window()) || IsIconic(window())) {
    model_.SetPreviewArea(0, 0);
    return;
  }
  RECT area{};
  GetClientRect(preview_->window(), &area);
  model_.SetPreviewArea(area.right - area.left, area.bottom - area.top);
  // Sending or not: before Start and after Stop, the chosen source's picture.
  const bool picture = model_.Status().havePicture;
  // Drawn again only for a picture not drawn yet: a repeat of a still
  // picture, or a still picture previewed, costs the window nothing.
  const uint64_t drawn = preview_->frame().sequence;
  const bool fresh = model_.CopyPreview(preview_->frame()) && preview_->frame().sequence != drawn;
  if (fresh || picture != previewPicture_) {
    previewPicture_ = picture;
    preview_->Shown(picture);
  }
}

}  // namespace producer_window
