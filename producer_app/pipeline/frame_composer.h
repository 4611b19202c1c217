// Makes the picture that is sent from the source's: scaled to the output
// size with its aspect kept (centred, the rest black), flipped left to
// right when mirrored, as RGB32. A device's YUY2 or NV12 that asks for
// neither stays as it came, when the caller allows it (the camera then
// converts it once, for its clients); a copy, kept as the frame sent.
// Scratch is kept and reused from frame to frame.
//
// Threads: one composer per sender thread.
#pragma once

#include "producer_app/pipeline/output_choice.h"
#include "producer_app/sources/video_frame.h"
#include "stream/frame_conversion.h"

namespace producer_app {

class FrameComposer {
 public:
  // `out` gets the output size (the source's own for 0 x 0), in RGB32 but
  // for the case above with `keepLayout`. False when the scaling's scratch
  // could not be had (`out` then holds black).
  bool Compose(const VideoFrame& source, const OutputSize& size, bool mirror, bool keepLayout, VideoFrame& out);

 private:
  FrameConverter converter_;
  VideoFrame scaled_;
};

}  // namespace producer_app
