// Everything the "Quorvia Producer" window drives, with no window code: the
// lists to choose from (sources, a device's modes, the registered cameras,
// output sizes and rates), the current choices and their keeping in the
// settings, start and stop, the status line and the preview picture.
//
// Threads: one owner thread (the window's, with COM initialised) calls
// everything; Status, StatusText and CopyPreview may also be called from
// any thread. The window polls Status and CopyPreview on a timer (a few
// times a second is plenty for the status, the output rate for the preview).
#pragma once

#include <string>
#include <vector>

#include "producer_app/pipeline/output_choice.h"
#include "producer_app/pipeline/send_status.h"
#include "producer_app/pipeline/sender.h"
#include "producer_app/settings/app_settings.h"
#include "producer_app/settings/settings_store.h"
#include "producer_app/sources/source_choice.h"
#include "producer_app/sources/source_mode.h"
#include "producer_app/sources/video_frame.h"

namespace producer_app {

// One line of the source list. Picture and file entries carry an empty
// name: the window asks for the path, then calls SetSource with it.
struct SourceEntry {
  SourceChoice choice;
  std::wstring label;  // "Quorvia Camera 2", "Screen 1 (1920 x 1080)", "Window \"Notes\"", "Picture file..."
};

struct CameraEntry {
  int number;          // 1 to 8
  std::wstring name;   // as clients list it: "Quorvia Camera", "Studio Cam"
};

class AppModel {
 public:
  // Starts from `settings`, the run's (the store's with the command line
  // applied). Each choice made later is saved to `store` by itself, over
  // what the store held: what the command line named for this run is not
  // kept unless the user chooses it. Sends nothing until Start.
  explicit AppModel(const AppSettings& settings, SettingsStore store = SettingsStore(),
                    SourceFactory makeSource = &CreateFrameSource);
  ~AppModel();  // stops, which tells the camera there is no frame
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  // --- what may be chosen (each call looks afresh) ---
  // Devices (but the camera being fed), each monitor, each window, then a
  // picture entry and a video file entry.
  std::vector<SourceEntry> Sources() const;
  // The current device's modes; empty for sources without modes.
  std::vector<SourceMode> Modes() const;
  // The cameras registered on this machine (camera 1 even when it is not,
  // so there is always one to pick).
  std::vector<CameraEntry> Cameras() const;
  // The camera's common sizes and rates; 0 x 0 and 0 ("the source's own")
  // are not in these lists: the window offers them first.
  const std::vector<OutputSize>& OutputSizes() const { return CommonOutputSizes(); }
  const std::vector<int>& OutputRates() const { return CommonOutputRates(); }

  // --- the choices; each is kept in the settings at once (even one equal
  // to the run's), and one that changes something while sending (or
  // previewing) applies at once (a new source, mode, camera or output
  // restarts the sender; the mirror and the effect change the next frame;
  // the effect is the camera's own). Stopped, each choice drops the error
  // the last run left: the status describes the new choice. ---
  const AppSettings& Settings() const { return settings_; }
  void SetSource(const SourceChoice& source);  // also clears the mode
  void SetMode(const SourceMode& mode);
  void SetCamera(int camera);
  void SetOutput(const OutputChoice& output);
  void SetMirror(bool mirror);
  void SetEffect(const EffectChoice& effect);

  // --- sending ---
  void Start();  // the outcome shows in Status
  // Stops sending: the camera is told there is no frame at once; while the
  // preview is wanted, the source goes on filling it.
  void Stop();
  // The preview is seen (the window shown, not minimized): while stopped,
  // the chosen source runs for it, and Start then sends it without opening
  // it again. Not wanted (the default), nothing runs while stopped.
  void SetPreviewWanted(bool wanted);
  // Sending now: started, and not ended by a source that would not open
  // or was lost (the status then says why).
  bool IsSending() const { return sender_.Status().sending; }
  // The button's words: "Start Virtual Camera" or "Stop Virtual Camera",
  // as IsSending says.
  const wchar_t* StartStopLabel() const;

  SendStatus Status() const { return sender_.Status(); }
  // The status line, in words; it says so while the last choice could not
  // be saved.
  std::wstring StatusText() const;
  // The last picture sent, exactly as sent (see Sender::CopyPreview).
  bool CopyPreview(VideoFrame& frame) const { return sender_.CopyPreview(frame); }

 private:
  void Keep();
  void RestartIfSending();
  SendRequest Request() const;

  AppSettings settings_;  // the run's
  SettingsStore store_;
  AppSettings stored_;    // what the store holds: the user's own choices
  bool saved_ = true;     // the last choice reached the store
  Sender sender_;
  bool sending_ = false;  // the user pressed Start and not Stop: a new choice restarts the sender
  bool previewWanted_ = false;
};

// Camera `number`'s name as clients list it, or its default name when it
// is not registered.
std::wstring CameraName(int number);

}  // namespace producer_app
