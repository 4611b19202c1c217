// The stage's threads and their hand-offs (see effect_stage.h). All shared
// state is under one lock; the pictures are swapped, not copied, between
// the sender's slot, the effect's work and the result, except where the
// sender's own frame is filled.
#include "producer_app/effects/effect_stage.h"

#include <chrono>
#include <cstring>

#include "producer_app/effects/background_effect.h"
#include "producer_app/sources/wic_decoder.h"
#include "segmentation/model_path.h"
#include "segmentation/network.h"
#include "segmentation/segmenter.h"
#include "win32/com_apartment.h"

namespace producer_app {

// One condition variable serves the sender and both threads, so changes are announced with
// notify_all and each wait tests its own predicate again.
struct EffectStage::Shared {
  mutable std::mutex lock;
  std::condition_variable changed;
  bool stopping = false;
  EffectChoice choice;
  uint64_t choiceVersion = 0;
  // The sender's frame, waiting for the effect thread.
  VideoFrame pending;
  bool hasPending = false;
  uint64_t submitted = 0;
  // The effect's latest result and which submitted frame it is.
  VideoFrame result;
  uint64_t resultOf = 0;
  // The network's input and output.
  bool modelReady = false, modelFailed = false;
  int inputWidth = 0, inputHeight = 0;
  std::vector<float> input;
  // The effect thread sets inputWaiting; the network's thread trades it for segmenting and clears
  // that once the mask is stored. A new frame is sampled only with both false, so inputs never
  // queue up.
  bool inputWaiting = false, segmenting = false;
  std::vector<float> mask;
  uint64_t maskVersion = 0;
  std::wstring modelProblem, pictureProblem;
  Counts counts;
};

EffectStage::EffectStage(std::wstring modelPath)
    : modelPath_(modelPath.empty() ? segmentation::ModelPath(segmentation::ModelKind::kLandscape) : std::move(modelPath)),
      shared_(std::make_unique<Shared>()) {
  segmentationThread_ = std::thread([this] { RunSegmentation(); });
  effectThread_ = std::thread([this] { RunEffect(); });
}

EffectStage::~EffectStage() {
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    // Set under the lock so that a thread about to sleep cannot miss it. The joins below still
    // wait for a running decode, Apply or network run to finish.
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  effectThread_.join();
  segmentationThread_.join();
}

void EffectStage::SetChoice(const EffectChoice& choice) {
  std::lock_guard<std::mutex> hold(shared_->lock);
  // An equal choice leaves the version alone, so the effect thread does not decode the replacement
  // picture again. A new one needs no wake-up: it is taken up with the next frame.
  if (choice == shared_->choice) return;
  shared_->choice = choice;
  ++shared_->choiceVersion;
}

EffectChoice EffectStage::Choice() const {
  std::lock_guard<std::mutex> hold(shared_->lock);
  return shared_->choice;
}

std::wstring EffectStage::Problem() const {
  std::lock_guard<std::mutex> hold(shared_->lock);
  return !shared_->modelProblem.empty() ? shared_->modelProblem : shared_->pictureProblem;
}

EffectStage::Counts EffectStage::GetCounts() const {
  std::lock_guard<std::mutex> hold(shared_->lock);
  return shared_->counts;
}

void EffectStage::Process(VideoFrame& frame, int waitMs) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> hold(s.lock);
  if (s.choice.kind == EffectKind::kNone || frame.Empty()) return;
  // The frame's pixels go over by a swap; `frame` takes the slot's old
  // buffer, to be filled with the result.
  const int width = frame.width, height = frame.height;
  const uint64_t sequence = frame.sequence;
  // If the effect thread has not yet taken the last pending frame, this swap drops it: only the
  // newest waits. The buffer that comes back may have another size, hence the Resize.
  std::swap(s.pending, frame);
  frame.Resize(width, height);
  frame.sequence = sequence;
  s.hasPending = true;
  const uint64_t job = ++s.submitted;
  s.changed.notify_all();
  // A result made before a change of size fails this test, and the copy below relies on that: both
  // buffers must hold the same number of bytes.
  const auto fits = [&] { return s.result.width == frame.width && s.result.height == frame.height; };
  s.changed.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return s.resultOf >= job && fits(); });
  // A first frame, or the first of a new size, waits for its own result
  // (its first mask): the background is never sent as it is.
  if (!fits()) s.changed.wait_for(hold, std::chrono::seconds(3), [&] { return fits() || s.stopping; });
  if (fits()) {
    // Copied, not swapped, so that the result stays there for the next call if no newer one is
    // ready by then.
    std::memcpy(frame.bgrx.data(), s.result.bgrx.data(), frame.bgrx.size());
  } else {
    std::fill(frame.bgrx.begin(), frame.bgrx.end(), uint8_t(0));
  }
}

void EffectStage::RunSegmentation() {
  Shared& s = *shared_;
  std::unique_ptr<segmentation::Network> network;
  std::wstring problem;
  try {
    // Read and loaded without the lock, so callers are not held up meanwhile. Each failure throws
    // into the one handler below, which words it for Problem().
    const std::vector<uint8_t> bytes = segmentation::ReadFileBytes(modelPath_);
    if (bytes.empty()) throw segmentation::ModelError("the file could not be read");
    network = segmentation::Network::Load(bytes);
    // Mask and input must have equal sizes, because RunEffect passes the mask on with the input's
    // width and height.
    if (network->InputChannels() != 3 || network->OutputChannels() != 1 ||
        network->OutputWidth() != network->InputWidth() || network->OutputHeight() != network->InputHeight()) {
      throw segmentation::ModelError("it does not make a mask of a picture");
    }
  } catch (const std::exception& error) {
    const std::string what = error.what();
    problem = L"The segmentation model " + modelPath_ + L" cannot be used: " + std::wstring(what.begin(), what.end()) +
              L". The whole picture is treated as background.";
    network.reset();
  }
  std::unique_lock<std::mutex> hold(s.lock);
  if (!network) {
    s.modelFailed = true;
    s.modelProblem = problem;
    s.changed.notify_all();
    return;
  }
  s.inputWidth = network->InputWidth(), s.inputHeight = network->InputHeight();
  s.input.resize(size_t(s.inputWidth) * s.inputHeight * 3);
  s.modelReady = true;
  s.changed.notify_all();
  const size_t outputCount = size_t(network->OutputWidth()) * network->OutputHeight();
  for (;;) {
    s.changed.wait(hold, [&] { return s.stopping || s.inputWaiting; });
    if (s.stopping) return;
    std::memcpy(network->Input(), s.input.data(), s.input.size() * sizeof(float));
    s.inputWaiting = false;
    s.segmenting = true;
    // The network runs unlocked so that Process and the effect thread can go on with the previous
    // mask.
    hold.unlock();
    network->Run();
    hold.lock();
    s.mask.assign(network->Output(), network->Output() + outputCount);
    ++s.maskVersion;
    ++s.counts.masksMade;
    s.segmenting = false;
    s.changed.notify_all();
  }
}

void EffectStage::RunEffect() {
  Shared& s = *shared_;
  win32::ComApartment apartment(COINIT_MULTITHREADED);
  WicDecoder decoder;
  BackgroundEffect effect;
  VideoFrame work, replacement;
  uint64_t seenChoice = 0, seenMask = 0, pictures = 0;
  std::unique_lock<std::mutex> hold(s.lock);
  for (;;) {
    s.changed.wait(hold, [&] { return s.stopping || s.hasPending; });
    if (s.stopping) return;
    std::swap(work, s.pending);
    s.hasPending = false;
    // Read under the same lock as the swap, so the number belongs to the frame taken. If 5, 6 and
    // 7 arrive during the work on 4, job is 7, and 5 and 6 get no result of their own.
    const uint64_t job = s.submitted;
    const EffectChoice choice = s.choice;
    if (s.choiceVersion != seenChoice) {
      // Noted before the lock is let go: a choice made during the decoding raises the version
      // again and is seen with the next frame.
      seenChoice = s.choiceVersion;
      hold.unlock();
      std::wstring error;
      replacement = VideoFrame();
      if (choice.kind == EffectKind::kReplace && !decoder.DecodeFile(choice.picture, replacement, error)) {
        replacement = VideoFrame();
      }
      replacement.sequence = ++pictures;
      hold.lock();
      s.pictureProblem = error.empty() ? std::wstring() : L"The replacement picture cannot be used: " + error;
    }
    s.changed.wait(hold, [&] { return s.stopping || s.modelReady || s.modelFailed; });
    if (s.stopping) return;
    if (s.modelReady && !s.inputWaiting && !s.segmenting) {
      segmentation::SampleRgb(work.bgrx.data(), work.width, work.height, work.Stride(), s.inputWidth, s.inputHeight,
                              s.input.data());
      s.inputWaiting = true;
      s.changed.notify_all();
      // Waits only until the first mask is set. The wait lets go of the lock, which the network's
      // thread needs to take the input and store the mask.
      if (!effect.HasMask()) {
        s.changed.wait(hold, [&] { return s.stopping || s.maskVersion > seenMask; });
        if (s.stopping) return;
      }
    }
    // After a failed load maskVersion stays 0, so no mask is ever set.
    if (s.maskVersion > seenMask) {
      seenMask = s.maskVersion;
      effect.SetMask(s.mask.data(), s.inputWidth, s.inputHeight);
    }
    hold.unlock();
    effect.Apply(choice.kind, choice.blurStrength, replacement, work);
    hold.lock();
    std::swap(work, s.result);
    s.resultOf = job;
    ++s.counts.framesDone;
    s.changed.notify_all();
  }
}

}  // namespace producer_app
