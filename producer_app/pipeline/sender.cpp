#include "producer_app/pipeline/sender.h"

#include <windows.h>

#include <deque>
#include <exception>
#include <new>

#include "producer_app/effects/effect_stage.h"
#include "producer_app/pipeline/camera_installation.h"
#include "producer_app/pipeline/camera_output.h"
#include "producer_app/pipeline/frame_composer.h"
#include "producer_app/pipeline/preview_picture.h"
#include "producer_app/pipeline/stage_times.h"
#include "producer_app/sources/source_lists.h"
#include "stream/frame_pacer.h"
#include "win32/com_apartment.h"

namespace producer_app {

struct Sender::State {
  mutable std::mutex mutex;
  SendStatus status;
  VideoFrame preview;
  std::deque<int64_t> sentTimes;  // MonotonicNow of each frame sent over the last second
};

namespace {

constexpr int64_t kOneSecond = 10000000;  // 100-ns units
constexpr int64_t kInUseCheckInterval = 2500000;
constexpr int64_t kReopenInterval = kOneSecond;  // how often a lost source is looked for again
constexpr int64_t kInstalledCheckInterval = kOneSecond;

}  // namespace

Sender::Sender(SourceFactory makeSource)
    : makeSource_(makeSource), state_(std::make_unique<State>()),
      stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Sender::~Sender() { Stop(); }

bool Sender::Start(const SendRequest& request) {
  EndThread();
  if (camera_ && camera_->camera() != request.camera) camera_.reset();  // "no frame" for the camera left
  if (!stopEvent_) return false;
  ResetEvent(stopEvent_.get());
  mirror_.store(request.mirror);
  SetEffect(request.effect);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->status = SendStatus{};
    state_->status.sending = true;
    state_->status.camera = request.camera;
    state_->sentTimes.clear();
  }
  try {
    thread_ = std::thread([this, request] { Run(request); });
  } catch (const std::exception&) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->status.sending = false;
    state_->status.problem = L"The sender's thread could not be started.";
    return false;
  }
  return true;
}

void Sender::EndThread() {
  if (!thread_.joinable()) return;
  SetEvent(stopEvent_.get());
  thread_.join();
}

void Sender::Stop() {
  EndThread();
  camera_.reset();  // "no frame": clients show the notice
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->status.sending = false;
  state_->status.havePicture = false;
  state_->status.fpsSent = 0;
  state_->status.cameraInUse = false;
}

void Sender::ForgetProblem() {
  if (thread_.joinable()) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->status.problem.clear();
}

SendStatus Sender::Status() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  SendStatus status = state_->status;
  const int64_t now = MonotonicNow();
  size_t recent = 0;
  for (int64_t sent : state_->sentTimes) recent += now - sent <= kOneSecond ? 1 : 0;
  status.fpsSent = status.sending ? double(recent) : 0.0;
  return status;
}

void Sender::SetPreviewArea(int width, int height) {
  previewArea_.store(width < 0 || height < 0 ? kPreviewOwnSize : (int64_t(width) << 32) | uint32_t(height));
}

void Sender::UpdatePreview(const VideoFrame& frame, uint64_t number, PreviewPicture& maker, VideoFrame& scratch,
                           PreviewMade& made) {
  const int64_t area = previewArea_.load();
  if (area == 0) return;  // hidden: nobody sees it
  if (made.number == number && made.area == area) return;
  const bool ownSize = area == kPreviewOwnSize;
  const int width = ownSize ? 0 : int(area >> 32), height = ownSize ? 0 : int(uint32_t(area));
  maker.Make(frame, width, height, scratch);
  scratch.sequence = number;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::swap(state_->preview, scratch);
  }
  made = {number, area};
}

bool Sender::CopyPreview(VideoFrame& frame) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->preview.Empty()) return false;
  if (frame.sequence != state_->preview.sequence) {
    const StageTimer timer(Stage::PreviewCopy);
    frame = state_->preview;
  }
  return true;
}

void Sender::Run(const SendRequest& request) {
  auto setProblem = [this](const std::wstring& problem, bool havePicture) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->status.problem = problem;
    state_->status.havePicture = havePicture;
  };
  try {
    win32::ComApartment apartment(COINIT_MULTITHREADED);
    std::unique_ptr<FrameSource> source = makeSource_(request.source, request.mode);
    std::wstring error;
    if (request.source.kind == SourceKind::Device && CameraNumberOfDeviceName(request.source.name) == request.camera) {
      // Its own picture, sent back into it, would echo for ever.
      camera_.reset();  // "no frame" rather than the last run's picture
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->status.sending = false;
      state_->status.problem = L"\"" + request.source.name + L"\" is the camera being fed: choose another source.";
      return;
    }
    if (!source->Open(error)) {
      camera_.reset();  // "no frame" rather than the last run's picture
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->status.sending = false;
      state_->status.problem = error.empty() ? L"The source could not be opened." : error;
      return;
    }
    const int fps = EffectiveOutputRate(request.output, source->NativeRate());
    const int64_t interval = kOneSecond / fps;
    if (!camera_) camera_ = std::make_unique<CameraOutput>(request.camera, fps);
    CameraOutput& camera = *camera_;
    camera.SetRate(fps);
    FrameComposer composer;
    std::unique_ptr<EffectStage> effects;  // made when an effect is first chosen
    VideoFrame picture, sent;
    const VideoFrame* outgoing = &sent;  // the frame sent last: `sent`, or the source's picture as it is
    PreviewPicture previewMaker;
    VideoFrame previewScratch;  // the preview's next picture; swapped with the one shown
    PreviewMade previewMade;    // what the preview shows
    VideoFrame composed;            // with an effect: the picture composed, before the effect
    uint64_t composedFrom = 0;      // the source's picture composed last
    bool composedMirrored = false;
    bool haveComposed = false;      // `composed` holds that picture
    bool haveRepeat = false;        // that picture went out as it was and is the preview
    std::wstring lostWords;    // what the source said when it went
    int64_t lastReopen = 0;
    int64_t nextDue = MonotonicNow();
    int64_t lastInUseCheck = 0;
    int64_t lastInstalledCheck = 0;
    uint64_t sequence = 0;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->status.fps = fps;
    }
    while (WaitForSingleObject(stopEvent_.get(), 0) != WAIT_OBJECT_0) {
      SourceReading reading;
      if (source) {
        {
          const StageTimer timer(Stage::SourceRead);
          reading = source->Read(picture);
        }
        if (reading.signal == SourceSignal::Lost) {
          // Gone: opened again once a second until it is back.
          source.reset();
          picture = VideoFrame{};  // the next source numbers its pictures afresh
          haveRepeat = false;      // and none of them is the one composed last
          haveComposed = false;
          lostWords = reading.problem;
          lastReopen = MonotonicNow();
        }
      } else if (MonotonicNow() - lastReopen >= kReopenInterval) {
        lastReopen = MonotonicNow();
        std::unique_ptr<FrameSource> again = makeSource_(request.source, request.mode);
        std::wstring reopenError;
        if (again->Open(reopenError)) {
          source = std::move(again);
          reading = source->Read(picture);
        }
      }
      if (!source) reading = {SourceSignal::Lost, lostWords};
      if (reading.signal != SourceSignal::Picture || picture.Empty()) {
        camera.SendNoFrame();
        setProblem(reading.problem, false);
      } else {
        const bool mirror = mirror_.load();
        EffectChoice effect;
        {
          std::lock_guard<std::mutex> lock(effectMutex_);
          effect = effect_;
        }
        const bool withEffect = effect.kind != EffectKind::kNone;
        if (withEffect && !effects) effects = std::make_unique<EffectStage>();
        if (effects) effects->SetChoice(effect);
        const bool sameSourcePicture = picture.sequence == composedFrom && mirror == composedMirrored;
        const OutputSize size = SentSize(request.output.size, picture.width, picture.height);
        bool again = false;
        std::wstring effectProblem;
        if (withEffect) {
          // The picture is composed once, but the effect runs on every frame
          // sent: its result changes as masks arrive, even for a still picture.
          if (!haveComposed || !sameSourcePicture) {
            const StageTimer timer(Stage::Compose);
            composer.Compose(picture, size, mirror, composed);
            composedFrom = picture.sequence;
            composedMirrored = mirror;
            haveComposed = true;
          }
          sent = composed;  // the stage takes the frame's buffer
          effects->Process(sent);
          effectProblem = effects->Problem();
          outgoing = &sent;
          haveRepeat = false;
        } else {
          // A picture already sent (a still one, or a source slower than the
          // output) goes again as a repeat: nothing composed or copied, and
          // the camera converts nothing again. When the camera cannot repeat
          // it, it is sent anew.
          if (haveRepeat && sameSourcePicture) {
            const StageTimer timer(Stage::Send);
            again = camera.SendRepeat();
          }
          if (!again) {
            if (FrameComposer::SendsAsItIs(picture, size, mirror)) {
              outgoing = &picture;  // no copy: the camera takes the source's own bytes
            } else {
              const StageTimer timer(Stage::Compose);
              composer.Compose(picture, size, mirror, sent);
              outgoing = &sent;
            }
            composedFrom = picture.sequence;
            composedMirrored = mirror;
            haveComposed = false;
            haveRepeat = false;
          }
        }
        std::wstring sendError;
        bool delivered = again;
        if (!again) {
          const StageTimer timer(Stage::Send);
          delivered = camera.Send(*outgoing, sendError);
        }
        if (delivered) {
          CountFrameSent(again);
          if (!again) ++sequence;
          {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->status.problem = effectProblem;
            state_->status.havePicture = true;
            state_->status.width = outgoing->width;
            state_->status.height = outgoing->height;
            const int64_t now = MonotonicNow();
            state_->sentTimes.push_back(now);
            while (!state_->sentTimes.empty() && now - state_->sentTimes.front() > kOneSecond) {
              state_->sentTimes.pop_front();
            }
          }
          // A repeat's frame is still in `outgoing`: the preview catches up
          // with it after the window was hidden or resized.
          UpdatePreview(*outgoing, sequence, previewMaker, previewScratch, previewMade);
          haveRepeat = !withEffect;
        } else {
          setProblem(sendError, false);
        }
      }
      const int64_t now = MonotonicNow();
      if (now - lastInUseCheck >= kInUseCheckInterval) {
        lastInUseCheck = now;
        const bool inUse = camera.InUse();
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->status.cameraInUse = inUse;
      }
      if (now - lastInstalledCheck >= kInstalledCheckInterval) {
        lastInstalledCheck = now;
        const bool installed = CameraIsInstalled(request.camera);
        WriteStageReportIfAsked();
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->status.cameraInstalled = installed;
      }
      // Paced by deadline, and the wait ends at once on Stop.
      // After a stall of over an interval the schedule starts again from
      // now rather than sending a burst to catch up.
      nextDue += interval;
      const int64_t after = MonotonicNow();
      if (after - nextDue > interval) nextDue = after;
      const int64_t wait = nextDue - after;
      if (wait > 0) WaitForSingleObject(stopEvent_.get(), static_cast<DWORD>((wait + 9999) / 10000));
    }
    // Stopped by the owner: the camera is its to close or to keep for the next run.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->status.sending = false;
  } catch (const std::bad_alloc&) {
    camera_.reset();
    EndWithProblem(L"Sending stopped: the memory ran out.");
  } catch (...) {
    camera_.reset();
    EndWithProblem(L"Sending stopped after an internal error.");
  }
}

void Sender::SetEffect(const EffectChoice& effect) {
  std::lock_guard<std::mutex> lock(effectMutex_);
  effect_ = effect;
}

void Sender::EndWithProblem(const wchar_t* problem) {
  // The camera object, closed as the stack unwound, has said "no frame".
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->status.sending = false;
  state_->status.havePicture = false;
  state_->status.problem = problem;
}

}  // namespace producer_app
