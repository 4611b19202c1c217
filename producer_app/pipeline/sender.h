// Feeds one camera from one source on a thread of its own: reads the
// source's newest picture, scales it to the output size (aspect kept, the
// rest black), mirrors it when asked, sends it through the producer SDK at
// the output rate (with the camera's background effect, if any, from a
// stage of its own off this thread: producer_app/effects/effect_stage.h),
// and keeps the last picture made for the preview. The same run may only
// preview, before Start and after Stop: the source runs and fills the
// preview, and the camera is told there is no frame; Start then feeds the
// camera from it without opening the source again. A picture the source
// has not changed (a still picture, a screen at rest) is not composed
// again; without an effect the same bytes go out again, with one the stage
// is given it again, since its output changes as masks arrive. When
// the source has no picture, or has gone, the camera is told there is no
// frame, so clients show the notice rather than a frozen picture; stopping
// does the same. A source that has gone (a device unplugged or lost, a
// window closed, a file no longer readable) is opened again once a second,
// and its pictures go on as soon as it opens; the status says what is
// wrong meanwhile.
//
// Threads: Start, Preview, Stop and the destructor belong to one owner
// thread, and none of them waits for a run's thread, which may be inside a
// source that takes long to open: a run replaced is told to end and is
// joined once it has (the destructor waits for all). The camera passes
// between runs and the owner under a lock that is held only for a call of
// the SDK. The status, the preview, the mirror switch and the effect may
// be used from any thread.
// Nothing thrown on the sender's thread leaves it: it becomes the status's
// problem and the thread ends with "no frame" sent.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "producer_app/effects/effect_choice.h"
#include "producer_app/pipeline/camera_output.h"
#include "producer_app/pipeline/output_choice.h"
#include "producer_app/pipeline/send_status.h"
#include "producer_app/sources/frame_source.h"
#include "producer_app/sources/video_frame.h"

namespace producer_app {

struct SendRequest {
  SourceChoice source;
  SourceMode mode;  // a device's mode; empty for its current one
  int camera = 1;
  OutputChoice output;
  bool mirror = false;
  EffectChoice effect;
};

// Makes the source for a request; tests give their own.
using SourceFactory = std::unique_ptr<FrameSource> (*)(const SourceChoice&, const SourceMode&);

class Sender {
 public:
  explicit Sender(SourceFactory makeSource = &CreateFrameSource);
  ~Sender();  // stops, and waits for every run's thread
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Feeds the camera from `request`. A run of the same source, mode,
  // camera and output (previewing, or sending already) goes on, now
  // feeding the camera; otherwise what runs is replaced by a new run, whose
  // source and camera open on its thread; a failure there shows in the
  // status (sending false, with the problem). False only when the thread
  // could not be started.
  bool Start(const SendRequest& request);

  // Runs `request`'s source for the preview only, as Start does but with
  // the camera told "no frame" (at once) and closed.
  bool Preview(const SendRequest& request);

  // Ends what runs: the camera is told "no frame" and closed at once, and
  // the run's source closes on its thread. Keeps the last problem in the
  // status.
  void Stop();
  // (A run replaced keeps the camera open when the new one feeds the same
  // camera: its clients keep the last picture until the next, and no other
  // producer can take the camera in between.)

  void SetMirror(bool mirror) { mirror_.store(mirror); }
  void SetEffect(const EffectChoice& effect);

  // Not sending: the problem kept from the last run is dropped (a new
  // choice has taken its cause away; a run finds any that remains).
  void ForgetProblem();

  SendStatus Status() const;

  // Copies the last picture made into `frame` when it is newer than the one
  // `frame` holds (by sequence). False when there is none.
  bool CopyPreview(VideoFrame& frame) const;

 private:
  struct State;  // what a run's thread and the readers share, under its lock
  struct Run;    // one source opened, read and paced, on a thread of its own
  bool Begin(const SendRequest& request, bool feeding);
  void Retire();            // the current run is told to end
  void JoinEnded(bool all);  // joins retired runs that have ended (or all)
  std::shared_ptr<State> Shown() const;
  void Loop(Run& run);
  static void EndWithProblem(State& state, const wchar_t* problem);
  void CloseCamera();

  SourceFactory makeSource_;
  // The camera fed, open between runs that feed the same one; used under
  // cameraMutex_ by the run that feeds it, or by the owner.
  std::mutex cameraMutex_;
  std::unique_ptr<CameraOutput> camera_;
  mutable std::mutex shownMutex_;
  std::shared_ptr<State> shown_;  // the current run's state, or the last one's once stopped
  std::unique_ptr<Run> run_;      // the current run, or null
  std::vector<std::unique_ptr<Run>> retired_;  // told to end, not yet joined
  std::atomic<bool> mirror_{false};
  std::atomic<uint64_t> sequence_{0};  // the pictures made, over every run
  mutable std::mutex effectMutex_;
  EffectChoice effect_;  // under effectMutex_
};

}  // namespace producer_app
