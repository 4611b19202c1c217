/*
 * Keeps the user's choices, passes them to the sender and saves them. There are two copies:
 * settings_ is what this run uses, stored_ is what was loaded and is written back, and a setter
 * carries over just the fields it concerns. Most setters compare, assign, save and then restart
 * the sender if the value differs; mirror and effect go to the running sender directly. sending_
 * and previewWanted_ record what is wanted, and decide whether the sender sends, previews or
 * stops.
 */
#include "producer_app/app_model.h"

#include <windows.h>

#include "exchange/camera_identity.h"
#include "producer_app/app_names.h"
#include "producer_app/sources/source_lists.h"
#include "devices/video_devices.h"

namespace producer_app {
namespace {

SourceEntry MakeEntry(SourceKind kind, const std::wstring& name, int monitor, const std::wstring& label) {
  SourceEntry entry;
  entry.choice.kind = kind;
  entry.choice.name = name;
  entry.choice.monitor = monitor;
  entry.label = label;
  return entry;
}

}  // namespace

// A listed device's own name wins; the default name serves when the camera is not listed or its
// name is empty.
std::wstring CameraName(int number) {
  for (const VideoDevice& device : ListVideoDevices()) {
    if (CameraNumberOfDevice(device) == number && !device.friendlyName.empty()) return device.friendlyName;
  }
  return CameraIdentityOf(number).defaultName;
}

// Load is called on the member because the parameter has been moved from by then, so store_ must
// be declared before stored_.
AppModel::AppModel(const AppSettings& settings, SettingsStore store, SourceFactory makeSource)
    : settings_(settings), store_(std::move(store)), stored_(store_.Load()), sender_(makeSource) {}

// Stops the sender while the other members still exist.
AppModel::~AppModel() { sender_.Stop(); }

// The lists are read anew on each call. The two file entries come last and have an empty name.
std::vector<SourceEntry> AppModel::Sources() const {
  std::vector<SourceEntry> entries;
  for (const std::wstring& name : ListDeviceNames(settings_.camera)) {
    entries.push_back(MakeEntry(SourceKind::Device, name, 1, name));
  }
  for (const MonitorEntry& monitor : ListMonitors()) {
    entries.push_back(MakeEntry(SourceKind::Screen, L"", monitor.number,
                                L"Screen " + std::to_wstring(monitor.number) + L" (" + std::to_wstring(monitor.width) +
                                    L" \u00d7 " + std::to_wstring(monitor.height) + L")"));
  }
  for (const std::wstring& title : ListWindowTitles(kMainWindowClass)) {
    entries.push_back(MakeEntry(SourceKind::Window, title, 1, L"Window \"" + title + L"\""));
  }
  entries.push_back(MakeEntry(SourceKind::Picture, L"", 1, L"Picture file..."));
  entries.push_back(MakeEntry(SourceKind::File, L"", 1, L"Video file..."));
  return entries;
}

std::vector<SourceMode> AppModel::Modes() const {
  if (settings_.source.kind != SourceKind::Device) return {};
  return ListDeviceModes(settings_.source.name);
}

std::vector<CameraEntry> AppModel::Cameras() const {
  // Indexed by the camera number itself, hence one slot more than the last number; slot 0 stays
  // unused.
  bool listed[kLastCamera + 1] = {};
  std::wstring names[kLastCamera + 1];
  for (const VideoDevice& device : ListVideoDevices()) {
    const int number = CameraNumberOfDevice(device);
    // Devices with number 0 are passed over, and of two devices with the same number the first
    // gives the name.
    if (number == 0 || listed[number]) continue;
    listed[number] = true;
    names[number] = device.friendlyName.empty() ? CameraIdentityOf(number).defaultName : device.friendlyName;
  }
  std::vector<CameraEntry> cameras;
  for (int number = kFirstCamera; number <= kLastCamera; ++number) {
    if (listed[number]) {
      cameras.push_back({number, names[number]});
    } else if (number == kFirstCamera) {
      // The first camera is offered even when no device shows it, so the user still has one to
      // choose.
      cameras.push_back({number, CameraIdentityOf(number).defaultName});
    }
  }
  return cameras;
}

void AppModel::SetSource(const SourceChoice& source) {
  // Compared before the assignment, which would hide the difference. Choosing the same source
  // again still saves it, which matters when this run's source differs from the stored one, but
  // restarts nothing and keeps the mode.
  const bool changed = source != settings_.source;
  settings_.source = source;
  if (changed) settings_.mode = {};
  stored_.source = settings_.source;
  stored_.mode = settings_.mode;
  Keep();
  if (changed) RestartIfSending();
}

void AppModel::SetMode(const SourceMode& mode) {
  const bool changed = mode != settings_.mode;
  settings_.mode = mode;
  stored_.source = settings_.source;  // a mode means something only with its source
  stored_.mode = mode;
  Keep();
  if (changed) RestartIfSending();
}

void AppModel::SetCamera(int camera) {
  // An invalid number must not get into the settings: SetEffect uses the number minus 1 as an
  // index.
  if (!IsCameraNumber(camera)) return;
  const bool changed = camera != settings_.camera;
  settings_.camera = stored_.camera = camera;
  Keep();
  if (changed) RestartIfSending();
}

void AppModel::SetOutput(const OutputChoice& output) {
  const bool changed = output != settings_.output;
  settings_.output = stored_.output = output;
  Keep();
  if (changed) RestartIfSending();
}

void AppModel::SetMirror(bool mirror) {
  settings_.mirror = stored_.mirror = mirror;
  sender_.SetMirror(mirror);
  Keep();
}

void AppModel::SetEffect(const EffectChoice& effect) {
  // Effects are stored per camera, counted from 0: with camera 1 chosen, effects[0] changes and
  // the others keep their values.
  settings_.Effect() = stored_.effects[size_t(settings_.camera - 1)] = effect;
  sender_.SetEffect(effect);
  if (!sending_) sender_.ForgetProblem();  // an effect's error goes with the effect; the preview finds any other
  Keep();
}

SendRequest AppModel::Request() const {
  return {settings_.source, settings_.mode, settings_.camera, settings_.output, settings_.mirror, settings_.Effect()};
}

void AppModel::Start() {
  sending_ = true;
  sender_.Start(Request());
}

void AppModel::Stop() {
  sending_ = false;
  // Ending the sending does not end the picture: a wanted preview takes over with the same
  // choices.
  if (previewWanted_) sender_.Preview(Request());
  else sender_.Stop();
}

void AppModel::SetPreviewWanted(bool wanted) {
  if (wanted == previewWanted_) return;
  previewWanted_ = wanted;
  // While sending, just the wish is recorded; Stop reads it later.
  if (sending_) return;
  if (wanted) sender_.Preview(Request());
  else sender_.Stop();
}

const wchar_t* AppModel::StartStopLabel() const { return StartStopWords(IsSending()); }

std::wstring AppModel::StatusText() const {
  std::wstring text = DescribeStatus(sender_.Status());
  // Reflects the latest save only, so the sentence goes away once a save succeeds.
  if (!saved_) text += L" Your choices could not be saved for the next start.";
  return text;
}

// Writes stored_, not settings_: if this run began with camera 2 while 1 was stored, changing the
// mirror saves the mirror together with camera 1.
void AppModel::Keep() { saved_ = store_.Save(stored_); }

void AppModel::RestartIfSending() {
  // Also after a source ended sending: the user's new choice is tried.
  if (sending_) {
    Start();
    return;
  }
  sender_.ForgetProblem();  // the status describes the new choice, not an error of the old one
  if (previewWanted_) sender_.Preview(Request());
}

}  // namespace producer_app
