// Makes the picture that is sent from the source's: scaled to the output
// size with its aspect kept (centred, the rest black), flipped left to
// right when mirrored, as RGB32 (a device's YUY2 or NV12 converted in the
// same pass). Scratch is kept and reused from frame to frame.
//
// Threads: one composer per sender thread.
#pragma once

#include "producer_app/pipeline/output_choice.h"
#include "producer_app/sources/video_frame.h"
#include "stream/frame_conversion.h"

namespace producer_app {

class FrameComposer {
 public:
  // `out` gets the output size (the source's own for 0 x 0). False when
  // the scaling's scratch could not be had (`out` then holds black).
  bool Compose(const VideoFrame& source, const OutputSize& size, bool mirror, VideoFrame& out);

  // True when a picture goes out as it is: RGB32, or a device's YUY2 or
  // NV12 (which the camera converts once, for its clients), at the output
  // size and not mirrored.
  static bool SendsAsItIs(const VideoFrame& source, const OutputSize& size, bool mirror);

 private:
  FrameConverter converter_;
  VideoFrame scaled_;
};

}  // namespace producer_app
