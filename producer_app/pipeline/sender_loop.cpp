// The sender's run: its source opened, read, composed and paced on the
// run's own thread, the camera fed while the run feeds it (see sender.h).
#include <windows.h>

#include <algorithm>
#include <exception>
#include <new>

#include "producer_app/effects/effect_stage.h"
#include "producer_app/pipeline/camera_installation.h"
#include "producer_app/pipeline/camera_output.h"
#include "producer_app/pipeline/frame_composer.h"
#include "producer_app/pipeline/sender.h"
#include "producer_app/pipeline/sender_run.h"
#include "producer_app/sources/source_lists.h"
#include "stream/frame_pacer.h"
#include "win32/com_apartment.h"

namespace producer_app {
namespace {

constexpr int64_t kInUseCheckInterval = 2500000;
constexpr int64_t kReopenInterval = kOneSecond;  // how often a lost source is looked for again
constexpr int64_t kInstalledCheckInterval = kOneSecond;
// Pictures a second at most while a run only previews: enough to choose a
// source by, at a fraction of the cost of a screen copied at the full rate.
constexpr int kPreviewOnlyRate = 10;

}  // namespace

void Sender::Loop(Run& run) {
  const SendRequest& request = run.request;
  State& state = *run.state;
  auto setProblem = [&state](const std::wstring& problem, bool havePicture) {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.status.problem = problem;
    state.status.havePicture = havePicture;
  };
  // "No frame" for the camera, unless the run has been replaced (the
  // camera is the next run's then).
  auto dropCamera = [&] {
    std::lock_guard<std::mutex> lock(cameraMutex_);
    if (!run.ending.load()) camera_.reset();
  };
  int fps = 1;
  // The camera, while this run feeds it, under its lock: opened at the
  // request's number (another closed first) and given to `use`. While the
  // run only previews it is closed instead, and once the run has been
  // replaced it is not touched. True when `use` was called.
  auto withCamera = [&](auto&& use) {
    std::lock_guard<std::mutex> lock(cameraMutex_);
    if (run.ending.load()) return false;
    if (!run.feeding.load()) {
      camera_.reset();
      return false;
    }
    if (camera_ && camera_->camera() != request.camera) camera_.reset();
    if (!camera_) camera_ = std::make_unique<CameraOutput>(request.camera, fps);
    camera_->SetRate(fps);
    use(*camera_);
    return true;
  };
  try {
    win32::ComApartment apartment(COINIT_MULTITHREADED);
    std::unique_ptr<FrameSource> source = makeSource_(request.source, request.mode);
    std::wstring error;
    if (request.source.kind == SourceKind::Device && CameraNumberOfDeviceName(request.source.name) == request.camera) {
      // Its own picture, sent back into it, would echo for ever.
      dropCamera();  // "no frame" rather than the last run's picture
      std::lock_guard<std::mutex> lock(state.mutex);
      state.status.sending = false;
      state.status.problem = L"\"" + request.source.name + L"\" is the camera being fed: choose another source.";
      return;
    }
    if (!source->Open(error)) {
      dropCamera();  // "no frame" rather than the last run's picture
      std::lock_guard<std::mutex> lock(state.mutex);
      state.status.sending = false;
      state.status.problem = error.empty() ? L"The source could not be opened." : error;
      return;
    }
    fps = EffectiveOutputRate(request.output, source->NativeRate());
    const int64_t feedingInterval = kOneSecond / fps;
    const int64_t previewInterval = std::max(feedingInterval, kOneSecond / kPreviewOnlyRate);
    FrameComposer composer;
    std::unique_ptr<EffectStage> effects;  // made when an effect is first chosen
    VideoFrame picture, sent, repeat;
    VideoFrame composed;            // with an effect: the picture composed, before the effect
    uint64_t composedFrom = 0;      // the source's picture composed last
    bool composedMirrored = false;
    bool haveComposed = false;      // `composed` holds that picture
    bool haveRepeat = false;        // that picture went out as it was and is the preview
    bool repeatKept = false;        // `repeat` holds it
    std::wstring lostWords;    // what the source said when it went
    int64_t lastReopen = 0;
    int64_t nextDue = MonotonicNow();
    int64_t lastInUseCheck = 0;
    int64_t lastInstalledCheck = 0;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      state.status.fps = fps;
    }
    while (!run.ending.load()) {
      SourceReading reading;
      if (source) {
        reading = source->Read(picture);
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
        withCamera([](CameraOutput& camera) { camera.SendNoFrame(); });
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
            composer.Compose(picture, size, mirror, composed);
            composedFrom = picture.sequence;
            composedMirrored = mirror;
            haveComposed = true;
          }
          sent = composed;  // the stage takes the frame's buffer
          sent.sequence = ++sequence_;
          effects->Process(sent);
          effectProblem = effects->Problem();
          haveRepeat = false;
        } else {
          // A picture already composed (a still one, or a source slower than
          // the output) goes again as it was: no composing, no preview copy.
          again = haveRepeat && sameSourcePicture;
          if (!again) {
            composer.Compose(picture, size, mirror, sent);
            sent.sequence = ++sequence_;
            composedFrom = picture.sequence;
            composedMirrored = mirror;
            haveComposed = false;
            haveRepeat = false;
          } else if (!repeatKept) {
            std::lock_guard<std::mutex> lock(state.mutex);
            repeat = state.preview;  // the picture sent last, swapped into the preview
            repeatKept = true;
          }
        }
        VideoFrame& outgoing = again ? repeat : sent;
        // While the run only previews, the picture is made all the same.
        std::wstring sendError;
        bool delivered = true;
        const bool fed = withCamera([&](CameraOutput& camera) { delivered = camera.Send(outgoing, sendError); });
        if (delivered) {
          std::lock_guard<std::mutex> lock(state.mutex);
          state.status.problem = effectProblem;
          state.status.havePicture = true;
          state.status.width = outgoing.width;
          state.status.height = outgoing.height;
          const int64_t now = MonotonicNow();
          if (fed) state.sentTimes.push_back(now);
          while (!state.sentTimes.empty() && now - state.sentTimes.front() > kOneSecond) {
            state.sentTimes.pop_front();
          }
          if (!again) {
            std::swap(state.preview, sent);
            haveRepeat = !withEffect;
            repeatKept = false;
          }
        } else {
          setProblem(sendError, false);
        }
      }
      const int64_t now = MonotonicNow();
      if (now - lastInUseCheck >= kInUseCheckInterval) {
        lastInUseCheck = now;
        bool inUse = false;
        withCamera([&](CameraOutput& camera) { inUse = camera.InUse(); });
        std::lock_guard<std::mutex> lock(state.mutex);
        state.status.cameraInUse = inUse;
      }
      if (now - lastInstalledCheck >= kInstalledCheckInterval) {
        lastInstalledCheck = now;
        const bool installed = CameraIsInstalled(request.camera);
        std::lock_guard<std::mutex> lock(state.mutex);
        state.status.cameraInstalled = installed;
      }
      // Paced by deadline; the wait ends at once when the run is to end,
      // or to feed the camera (or stop feeding it).
      // After a stall of over an interval the schedule starts again from
      // now rather than sending a burst to catch up.
      const int64_t interval = run.feeding.load() ? feedingInterval : previewInterval;
      nextDue += interval;
      const int64_t after = MonotonicNow();
      if (after - nextDue > interval) nextDue = after;
      const int64_t wait = nextDue - after;
      const HANDLE wakes[] = {run.stop.get(), run.wake.get()};
      if (wait > 0 &&
          WaitForMultipleObjects(2, wakes, FALSE, static_cast<DWORD>((wait + 9999) / 10000)) == WAIT_OBJECT_0 + 1) {
        nextDue = MonotonicNow();  // feeding now, or no more: the schedule starts again from now
      }
    }
    // Replaced or stopped by the owner: the camera is the owner's to close
    // or the next run's to keep.
    std::lock_guard<std::mutex> lock(state.mutex);
    state.status.sending = false;
  } catch (const std::bad_alloc&) {
    dropCamera();
    EndWithProblem(state, L"Sending stopped: the memory ran out.");
  } catch (...) {
    dropCamera();
    EndWithProblem(state, L"Sending stopped after an internal error.");
  }
}

void Sender::EndWithProblem(State& state, const wchar_t* problem) {
  std::lock_guard<std::mutex> lock(state.mutex);
  state.status.sending = false;
  state.status.havePicture = false;
  state.status.problem = problem;
}

}  // namespace producer_app
