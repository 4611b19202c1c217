// The sender's owner side: runs begun, switched between preview and
// feeding, replaced and joined; the status and the preview read.
#include "producer_app/pipeline/sender.h"

#include <exception>

#include "producer_app/pipeline/sender_run.h"
#include "stream/frame_pacer.h"

namespace producer_app {
namespace {

// Runs with these in common read the same pictures the same way; the
// mirror and the effect change within a run.
bool SameRun(const SendRequest& a, const SendRequest& b) {
  return a.source == b.source && a.mode == b.mode && a.camera == b.camera && a.output == b.output;
}

}  // namespace

Sender::Sender(SourceFactory makeSource) : makeSource_(makeSource), shown_(std::make_shared<State>()) {}

Sender::~Sender() {
  Stop();
  JoinEnded(true);
}

bool Sender::Start(const SendRequest& request) { return Begin(request, true); }

bool Sender::Preview(const SendRequest& request) { return Begin(request, false); }

bool Sender::Begin(const SendRequest& request, bool feeding) {
  JoinEnded(false);
  mirror_.store(request.mirror);
  SetEffect(request.effect);
  if (run_ && !run_->ended.load() && SameRun(run_->request, request)) {
    // The source goes on as it is: only where its pictures go changes.
    run_->feeding.store(feeding);
    if (!feeding) CloseCamera();  // "no frame" at once
    {
      std::lock_guard<std::mutex> lock(run_->state->mutex);
      run_->state->status.sending = feeding;
      run_->state->status.cameraInUse = false;
      run_->state->sentTimes.clear();
    }
    SetEvent(run_->wake.get());
    return true;
  }
  Retire();
  if (!feeding || (camera_ && camera_->camera() != request.camera)) CloseCamera();  // "no frame" for the camera left
  auto run = std::make_unique<Run>();
  run->request = request;
  run->feeding.store(feeding);
  run->state->status.sending = feeding;
  run->state->status.camera = request.camera;
  {
    std::lock_guard<std::mutex> lock(shownMutex_);
    shown_ = run->state;
  }
  if (run->stop && run->wake) {
    try {
      Run* started = run.get();
      run->thread = std::thread([this, started] {
        Loop(*started);
        started->ended.store(true);
      });
      run_ = std::move(run);
      return true;
    } catch (const std::exception&) {
    }
  }
  std::lock_guard<std::mutex> lock(run->state->mutex);
  run->state->status.sending = false;
  run->state->status.problem = L"The sender's thread could not be started.";
  return false;
}

void Sender::Retire() {
  if (!run_) return;
  {
    // Under the camera's lock: a call of the SDK the run is making ends
    // first, and the run makes none after.
    std::lock_guard<std::mutex> lock(cameraMutex_);
    run_->ending.store(true);
  }
  SetEvent(run_->stop.get());
  retired_.push_back(std::move(run_));
}

void Sender::JoinEnded(bool all) {
  for (auto run = retired_.begin(); run != retired_.end();) {
    if (all || (*run)->ended.load()) {
      if ((*run)->thread.joinable()) (*run)->thread.join();
      run = retired_.erase(run);
    } else {
      ++run;
    }
  }
}

void Sender::CloseCamera() {
  std::lock_guard<std::mutex> lock(cameraMutex_);
  camera_.reset();  // "no frame": clients show the notice
}

std::shared_ptr<Sender::State> Sender::Shown() const {
  std::lock_guard<std::mutex> lock(shownMutex_);
  return shown_;
}

void Sender::Stop() {
  JoinEnded(false);
  const std::shared_ptr<State> last = Shown();
  Retire();
  CloseCamera();
  // What the status and the preview show from now on: the last run's, stopped.
  auto resting = std::make_shared<State>();
  {
    std::lock_guard<std::mutex> lock(last->mutex);
    resting->status = last->status;
    resting->preview = last->preview;
  }
  resting->status.sending = false;
  resting->status.havePicture = false;
  resting->status.fpsSent = 0;
  resting->status.cameraInUse = false;
  std::lock_guard<std::mutex> lock(shownMutex_);
  shown_ = std::move(resting);
}

void Sender::ForgetProblem() {
  const std::shared_ptr<State> state = Shown();
  std::lock_guard<std::mutex> lock(state->mutex);
  if (!state->status.sending) state->status.problem.clear();
}

SendStatus Sender::Status() const {
  const std::shared_ptr<State> state = Shown();
  std::lock_guard<std::mutex> lock(state->mutex);
  SendStatus status = state->status;
  const int64_t now = MonotonicNow();
  size_t recent = 0;
  for (int64_t sent : state->sentTimes) recent += now - sent <= kOneSecond ? 1 : 0;
  status.fpsSent = status.sending ? double(recent) : 0.0;
  return status;
}

bool Sender::CopyPreview(VideoFrame& frame) const {
  const std::shared_ptr<State> state = Shown();
  std::lock_guard<std::mutex> lock(state->mutex);
  if (state->preview.Empty()) return false;
  if (frame.sequence != state->preview.sequence) frame = state->preview;
  return true;
}

void Sender::SetEffect(const EffectChoice& effect) {
  std::lock_guard<std::mutex> lock(effectMutex_);
  effect_ = effect;
}

}  // namespace producer_app
