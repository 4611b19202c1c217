// The preview's picture, made on the sender's thread at the size the
// window draws it: the frame sent, fitted into the preview's area with its
// shape kept, scaled once (libyuv, bilinear; a device's YUY2 or NV12
// converted in the same pass), so that the window copies a small picture
// and draws it 1:1. An area of the frame's own size, or none given, keeps
// the frame as it is.
//
// Threads: one per sender thread.
#pragma once

#include "producer_app/sources/video_frame.h"
#include "stream/frame_conversion.h"

namespace producer_app {

struct PictureSize {
  int width = 0, height = 0;
};

// The size a width x height picture is drawn at in an area, its shape
// kept, as large as fits (at least 1 x 1 for a picture and an area).
PictureSize FitIntoArea(int areaWidth, int areaHeight, int width, int height);

class PreviewPicture {
 public:
  // `out` gets `frame` fitted into the area (RGB32); an area of 0 x 0
  // means the frame's own size. False when the conversion's scratch could
  // not be had (`out` then holds black).
  bool Make(const VideoFrame& frame, int areaWidth, int areaHeight, VideoFrame& out);

 private:
  FrameConverter converter_;
};

}  // namespace producer_app
