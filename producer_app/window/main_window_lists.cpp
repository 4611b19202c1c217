// The main window's lists: filled from the model's choices, and the
// user's picks handed back to it.
#include "producer_app/window/main_window.h"

#include <commdlg.h>

#include "producer_app/app_names.h"

namespace producer_window {

using producer_app::SourceChoice;
using producer_app::SourceKind;

namespace {

// Negative, so it can't collide with the indexes into modeEntries_ that the other lines carry.
constexpr LPARAM kCurrentMode = -1;  // the device's current mode, the first line

// A picture or file source without a name is the line that opens the dialog. With a path filled
// in, the same kind is a complete choice.
bool AsksForPath(const SourceChoice& choice) {
  return choice.name.empty() && (choice.kind == SourceKind::Picture || choice.kind == SourceKind::File);
}

}  // namespace

// Each line carries its index in sourceEntries_, which SourceChosen uses to find the choice again,
// so the vector and the list must be refilled together.
void MainWindow::FillSources() {
  sourceEntries_ = model_.Sources();
  const SourceChoice& current = model_.Settings().source;
  bool listed = false;
  for (const producer_app::SourceEntry& entry : sourceEntries_) listed = listed || entry.choice == current;
  if (!listed) {
    // A picture picked before, or a device that is not plugged in now: shown
    // as chosen, before the lines that ask for a file.
    auto place = sourceEntries_.begin();
    while (place != sourceEntries_.end() && !AsksForPath(place->choice)) ++place;
    // With two devices listed before the first line that asks for a path, the current choice goes
    // in at index 2. With no such line it goes at the end.
    sourceEntries_.insert(place, producer_app::SourceEntry{current, producer_app::DescribeSource(current)});
  }
  sources_.Clear();
  for (size_t i = 0; i < sourceEntries_.size(); ++i) sources_.Add(sourceEntries_[i].label, LPARAM(i));
  for (size_t i = 0; i < sourceEntries_.size(); ++i) {
    if (sourceEntries_[i].choice == current) sources_.SelectData(LPARAM(i));
  }
}

void MainWindow::SourceChosen() {
  const LPARAM index = sources_.SelectedData();
  if (index < 0 || size_t(index) >= sourceEntries_.size()) return;
  SourceChoice choice = sourceEntries_[size_t(index)].choice;
  // The dialog opens only for a line that asks for a path, and writes into the local copy, so
  // cancelling leaves sourceEntries_ and the model untouched.
  if (AsksForPath(choice) && !AskForFile(choice.kind, choice.name)) {
    FillSources();  // back to what was chosen before
    return;
  }
  note_.clear();
  // Choosing the source already in use doesn't set it again, though the lists below are still
  // refilled.
  if (choice != model_.Settings().source) model_.SetSource(choice);
  FillSources();
  FillModes();
  Refresh();
}

// Depends on the model's source, so it has to run after SetSource or SetCamera.
void MainWindow::FillModes() {
  modeEntries_ = model_.Modes();
  modes_.Clear();
  if (modeEntries_.empty()) {
    modes_.Add(L"(this source has no modes)", kCurrentMode);
    modes_.SelectData(kCurrentMode);
    modes_.Enable(false);
    return;
  }
  modes_.Enable(true);
  modes_.Add(L"The device's current mode", kCurrentMode);
  for (size_t i = 0; i < modeEntries_.size(); ++i) modes_.Add(producer_app::DescribeMode(modeEntries_[i]), LPARAM(i));
  // A set mode that this source doesn't list is shown as the first line; the model's setting is
  // not changed here.
  LPARAM chosen = kCurrentMode;
  for (size_t i = 0; i < modeEntries_.size(); ++i) {
    if (modeEntries_[i] == model_.Settings().mode) chosen = LPARAM(i);
  }
  modes_.SelectData(chosen);
}

void MainWindow::ModeChosen() {
  const LPARAM index = modes_.SelectedData(kCurrentMode);
  note_.clear();
  // The first line's -1 fails the range check and ends in the default SourceMode, which stands for
  // the device's current mode.
  if (index >= 0 && size_t(index) < modeEntries_.size()) model_.SetMode(modeEntries_[size_t(index)]);
  else model_.SetMode(producer_app::SourceMode{});
  Refresh();
}

void MainWindow::FillCameras() {
  cameras_.Clear();
  const int current = model_.Settings().camera;
  // Starts as the general name and is replaced by the listed one if the camera is found, so the
  // title and the tip have a name either way.
  cameraName_ = producer_app::CameraName(current);
  for (const producer_app::CameraEntry& camera : model_.Cameras()) {
    cameras_.Add(camera.name, camera.number);
    if (camera.number == current) cameraName_ = camera.name;
  }
  // The model may not list the camera in use; it then gets a line of its own, so that the list
  // still shows what is set.
  if (!cameras_.SelectData(current)) {
    cameras_.Add(cameraName_, current);
    cameras_.SelectData(current);
  }
  SetWindowTextW(window(), producer_app::WindowTitle(cameraName_).c_str());
  tray_.SetTip(TrayTip());
}

void MainWindow::CameraChosen() {
  // With nothing selected, the fallback is the camera in use, and the next line returns.
  const int camera = int(cameras_.SelectedData(model_.Settings().camera));
  if (camera == model_.Settings().camera) return;
  // The claim comes before any change to the model. If it fails, the model keeps its camera, the
  // list goes back to it, and Refresh adds the note to the status line.
  if (!claim_.Claim(camera)) {
    // Another instance feeds it: that one's window comes up instead.
    ShowInstanceFeeding(camera);
    note_ = L"\"" + producer_app::CameraName(camera) + L"\" is fed by another Quorvia Producer window.";
    cameras_.SelectData(model_.Settings().camera);
    Refresh();
    return;
  }
  note_.clear();
  // The model changes first because the Fill methods below read their choices from its settings.
  model_.SetCamera(camera);
  FillEffects();  // the camera's own
  FillCameras();
  FillSources();  // the camera fed is not a source
  FillModes();
  Refresh();
}

// A size line carries its index plus one, since 0 means the source's own size: the third size,
// index 2, carries 3, and OutputChosen reads sizes[3 - 1]. A rate line carries the rate itself,
// with 0 for the own rate.
void MainWindow::FillOutputs() {
  const producer_app::OutputChoice& output = model_.Settings().output;
  outputSizes_.Clear();
  outputSizes_.Add(L"The source's own size", 0);
  const std::vector<producer_app::OutputSize>& sizes = model_.OutputSizes();
  LPARAM chosenSize = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    outputSizes_.Add(std::to_wstring(sizes[i].width) + L" \u00d7 " + std::to_wstring(sizes[i].height), LPARAM(i + 1));
    if (sizes[i] == output.size) chosenSize = LPARAM(i + 1);
  }
  outputSizes_.SelectData(chosenSize);
  outputRates_.Clear();
  outputRates_.Add(L"Own rate", 0);
  for (int fps : model_.OutputRates()) outputRates_.Add(std::to_wstring(fps) + L" fps", fps);
  if (!outputRates_.SelectData(output.fps)) outputRates_.SelectData(0);
}

void MainWindow::OutputChosen() {
  // Size and rate are set together, so both lists are read whichever of them was changed.
  producer_app::OutputChoice output;
  const LPARAM size = outputSizes_.SelectedData(0);
  const std::vector<producer_app::OutputSize>& sizes = model_.OutputSizes();
  if (size > 0 && size_t(size) <= sizes.size()) output.size = sizes[size_t(size) - 1];
  output.fps = int(outputRates_.SelectedData(0));
  note_.clear();
  model_.SetOutput(output);
  Refresh();
}

// Writes `path` only when a file was chosen. The buffer holds 1040 characters with the terminator;
// a longer path makes the dialog fail, which callers see as a cancel.
bool MainWindow::AskForFile(SourceKind kind, std::wstring& path, const wchar_t* title) {
  wchar_t file[MAX_PATH * 4] = {};
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window();
  dialog.lpstrFile = file;
  dialog.nMaxFile = DWORD(ARRAYSIZE(file));
  if (kind == SourceKind::Picture) {
    // Pairs of label and pattern, each ended by a null; the literal's own terminator adds the
    // second null that ends the list.
    dialog.lpstrFilter = L"Pictures (PNG, JPEG, BMP)\0*.png;*.jpg;*.jpeg;*.bmp\0All files\0*.*\0";
    dialog.lpstrTitle = L"Choose the picture the camera shows";
  } else {
    dialog.lpstrFilter = L"Videos\0*.mp4;*.m4v;*.mov;*.wmv;*.avi;*.mkv\0All files\0*.*\0";
    dialog.lpstrTitle = L"Choose the video the camera shows";
  }
  if (title != nullptr) dialog.lpstrTitle = title;
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  if (GetOpenFileNameW(&dialog) == FALSE) return false;
  path = file;
  return true;
}

}  // namespace producer_window
