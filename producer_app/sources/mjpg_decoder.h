// MJPG samples into the application's picture, through libyuv's MJPG
// support on libjpeg-turbo: decoded straight into YUV planes, then widened
// with libyuv's SIMD rows, about ten times cheaper than WIC's JPEG decoder
// (see the bench's producer application rows).
//
// JPEG's YUV is full range. libyuv's own MJPG-to-ARGB call converts it as
// limited range (too bright, too saturated), so the planes go through its
// full-range (J420) conversion instead.
//
// Threads: one decoder per thread; its planes are kept from frame to frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "producer_app/sources/video_frame.h"
#include "stream/scratch_buffer.h"

namespace producer_app {

class MjpgDecoder {
 public:
  // False when the bytes are not a JPEG of `width` x `height`, do not
  // decode, or the planes cannot be had.
  bool Decode(const uint8_t* bytes, size_t size, int width, int height, VideoFrame& frame);

 private:
  ScratchBuffer planes_;  // the I420 picture between the two steps
};

}  // namespace producer_app
