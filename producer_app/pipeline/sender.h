// Feeds one camera from one source on a thread of its own: reads the
// source's newest picture, scales it to the output size (aspect kept, the
// rest black), mirrors it when asked, sends it through the producer SDK at
// the output rate (with the camera's background effect, if any, from a
// stage of its own off this thread: producer_app/effects/effect_stage.h),
// and keeps the last picture sent for the preview. A device's YUY2 or NV12
// that neither the size nor the mirror nor an effect asks work of goes as
// it came, for the camera to convert once. A picture the source has not
// changed (a still picture, a screen at rest) is not composed again;
// without an effect it goes as a repeat (quorvia_camera_send_repeat: no
// copy, nothing converted again by the camera), with one the stage is
// given it again, since its output changes as masks arrive. When
// the source has no picture, or has gone, the camera is told there is no
// frame, so clients show the notice rather than a frozen picture; stopping
// does the same. A source that has gone (a device unplugged or lost, a
// window closed, a file no longer readable) is opened again once a second,
// and its pictures go on as soon as it opens; the status says what is
// wrong meanwhile.
//
// Threads: Start, Stop and the destructor belong to one owner thread; the
// status, the preview, the mirror switch and the effect may be used from
// any thread.
// Nothing thrown on the sender's thread leaves it: it becomes the status's
// problem and the thread ends with "no frame" sent.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "producer_app/effects/effect_choice.h"
#include "producer_app/pipeline/camera_output.h"
#include "producer_app/pipeline/output_choice.h"
#include "producer_app/pipeline/preview_picture.h"
#include "producer_app/pipeline/send_status.h"
#include "producer_app/sources/frame_source.h"
#include "producer_app/sources/video_frame.h"
#include "win32/unique_handle.h"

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
  ~Sender();  // stops
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Stops what is being sent, then starts sending `request`. The source is
  // opened and the camera opened on the sender's thread; a failure there
  // shows in the status (sending false, with the problem). False only when
  // the thread could not be started.
  bool Start(const SendRequest& request);

  // Sends "no frame", closes the camera and the source, and waits for the
  // thread. Keeps the last problem in the status.
  void Stop();
  // (Start, on a running sender, ends the thread and the source but keeps
  // the camera open when the request feeds the same camera: its clients
  // keep the last picture until the next, and no other producer can take
  // the camera in between.)

  void SetMirror(bool mirror) { mirror_.store(mirror); }
  void SetEffect(const EffectChoice& effect);

  // Stopped: the problem kept from the last run is dropped (a new choice
  // has taken its cause away; a new Start finds any that remains).
  void ForgetProblem();

  SendStatus Status() const;

  // Copies the preview's picture into `frame` when it is newer than the one
  // `frame` holds (by sequence): the last picture sent, as RGB32, fitted
  // into the preview's area with its shape kept. False when nothing has
  // been sent.
  bool CopyPreview(VideoFrame& frame) const;

  // The area the preview is drawn in, so that its picture is made at the
  // size it is drawn; 0 x 0 while the window is hidden (no preview is made
  // then), negative for the picture's own size (the first value).
  void SetPreviewArea(int width, int height);

 private:
  struct State;  // what the sender's thread and the readers share, under its lock
  struct PreviewMade {
    uint64_t number = 0;  // the frame sent it shows
    int64_t area = -1;    // the area it was made for
  };
  void Run(const SendRequest& request);
  void EndThread();
  void EndWithProblem(const wchar_t* problem);
  // Makes the preview's picture of the frame sent as `number`, unless the
  // one shown already is that for the current area, or the window is hidden.
  void UpdatePreview(const VideoFrame& frame, uint64_t number, PreviewPicture& maker, VideoFrame& scratch,
                     PreviewMade& made);

  static constexpr int64_t kPreviewOwnSize = -1;

  SourceFactory makeSource_;
  // The camera fed, open between runs that feed the same one; used by the
  // sender's thread while it runs, by the owner between runs.
  std::unique_ptr<CameraOutput> camera_;
  std::unique_ptr<State> state_;
  std::atomic<bool> mirror_{false};
  std::atomic<int64_t> previewArea_{kPreviewOwnSize};  // width << 32 | height
  mutable std::mutex effectMutex_;
  EffectChoice effect_;  // under effectMutex_
  win32::UniqueHandle stopEvent_;
  std::thread thread_;
};

}  // namespace producer_app
