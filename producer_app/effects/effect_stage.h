// The background effect as a stage of the sending pipeline, run off the
// sending thread so that the rate sent never drops: the sender hands each
// composed frame over and gets the effect's latest result back. Two
// threads of the stage's own do the work: one applies the effect to each
// frame with the latest mask, the other runs the network on the newest
// frame whenever it is free, so under load the mask is updated less often
// than the frames and the last one is used meanwhile. The first frame of
// an effect waits for its first mask, so the background is never sent
// untouched; a missing model leaves the whole picture as background.
//
// Threads: Process belongs to one thread (the sender's); SetChoice and
// Problem may be called from any.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "producer_app/effects/effect_choice.h"
#include "producer_app/sources/video_frame.h"

namespace producer_app {

class EffectStage {
 public:
  // `modelPath` empty: the landscape model beside the program.
  explicit EffectStage(std::wstring modelPath = std::wstring());
  ~EffectStage();  // ends the threads
  EffectStage(const EffectStage&) = delete;
  EffectStage& operator=(const EffectStage&) = delete;

  void SetChoice(const EffectChoice& choice);
  EffectChoice Choice() const;

  // The effect on `frame` in place: the frame goes to the stage, and
  // `frame` gets back its own result when that comes within `waitMs`,
  // else the latest result (of the same size): by default the one before,
  // a frame late, so that the sender never waits for the work. Does
  // nothing for no effect.
  void Process(VideoFrame& frame, int waitMs = 0);

  // Words for what went wrong (the model or the replacement picture not
  // read); empty when nothing did.
  std::wstring Problem() const;

  // Counted since the start, for the tests and the bench.
  struct Counts {
    uint64_t framesDone = 0;
    uint64_t masksMade = 0;
  };
  Counts GetCounts() const;

 private:
  struct Shared;
  void RunEffect();
  void RunSegmentation();

  std::wstring modelPath_;
  std::unique_ptr<Shared> shared_;
  std::thread effectThread_, segmentationThread_;
};

}  // namespace producer_app
