// The "Quorvia Producer" window: the choices (source, mode, camera, output,
// mirror) on the left, the live preview on the right (of what is sent, or
// before Start of what would be), the
// Start/Stop button (the default: Enter presses it) and the status line,
// and the icon in the notification area. It only shows the model and hands
// it the user's choices; the model does the work.
// Threads: the window's thread, which owns the model and runs the message loop.
#pragma once

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "producer_app/app_model.h"
#include "producer_app/window/camera_claim.h"
#include "producer_app/window/combo_box.h"
#include "producer_app/window/gdi_owner.h"
#include "producer_app/window/preview_view.h"
#include "producer_app/window/tray_icon.h"
#include "producer_app/window/window_base.h"

namespace producer_window {

// Posted to the window when a list closes: wParam is the list's identifier.
inline constexpr UINT kCommitListMessage = WM_APP + 2;
// Posted to the window when it is shown or hidden.
inline constexpr UINT kPreviewWantedMessage = WM_APP + 3;

class MainWindow : public WindowBase {
 public:
  // `claim` holds the model's camera already.
  MainWindow(producer_app::AppModel& model, CameraClaim& claim);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window, shown or only in the notification area; false when
  // it could not be made.
  bool Create(bool minimized);

  // Runs the message loop until the window is gone; the exit code.
  int Run();

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

  void PlaceApart(int width, int height);
  void CreateControls();
  void ApplyDpi(UINT dpi);
  void LayOutControls();
  // Lays the window out again when the status text needs more or fewer lines.
  void FitStatus(const std::wstring& text);

  // main_window_lists.cpp: the lists, filled from the model and read back.
  void FillSources();
  void FillModes();
  void FillCameras();
  void FillOutputs();
  void SourceChosen();
  void ModeChosen();
  void CameraChosen();
  void OutputChosen();
  bool AskForFile(producer_app::SourceKind kind, std::wstring& path, const wchar_t* title = nullptr);

  // main_window_effect.cpp: the camera's effect and its blur strength.
  void FillEffects();
  void EffectChosen();
  void StrengthChosen();

  // main_window_actions.cpp: the commands, closing, the model's state shown.
  void Command(int id, int notification);
  void ListNotice(int id, int notification);
  void CommitList(int id);  // the list's line, chosen
  void StartOrStop();
  void Close();
  void ShowFromTray();
  void Exit();
  void Refresh();        // the status line, the button, the tray tip
  void RefreshPreview();
  void UpdatePreviewWanted();  // the source runs before Start while the preview is seen
  std::wstring TrayTip() const;

  producer_app::AppModel& model_;
  CameraClaim& claim_;
  UINT dpi_ = 96;
  FontOwner font_;
  IconOwner bigIcon_, smallIcon_;
  TrayIcon tray_;
  UINT taskbarCreated_ = 0;
  std::unique_ptr<PreviewView> preview_;

  HWND sourceLabel_ = nullptr, modeLabel_ = nullptr, cameraLabel_ = nullptr, outputLabel_ = nullptr;
  HWND effectLabel_ = nullptr;
  ComboBox sources_, modes_, cameras_, outputSizes_, outputRates_, effects_, strengths_;
  HWND mirror_ = nullptr, startButton_ = nullptr, statusLine_ = nullptr;

  std::vector<producer_app::SourceEntry> sourceEntries_;
  std::vector<producer_app::SourceMode> modeEntries_;
  std::wstring cameraName_;  // the camera fed, as clients list it
  std::wstring note_;        // the window's own word for the status line, until the next choice
  std::wstring shownStatus_;
  int statusLines_ = 1;  // the lines the status text takes, wrapped
  int pendingList_ = 0;  // the list arrowed to a line not yet chosen, or 0
  bool previewPicture_ = false;  // the preview shows a picture, not the empty panel
  bool startingOrStopping_ = false;  // StartOrStop is running
};

}  // namespace producer_window
