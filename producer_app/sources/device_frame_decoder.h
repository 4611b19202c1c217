// Turns one sample of a device's mode into the application's picture:
// uncompressed layouts through the camera's own libyuv conversion, MJPG
// through libjpeg-turbo.
//
// Threads: the sender's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exchange/frame_geometry.h"
#include "producer_app/sources/mjpg_decoder.h"
#include "producer_app/sources/video_frame.h"
#include "stream/frame_conversion.h"

namespace producer_app {

// The layout a device format names ("YUY2", "MJPG", ...); nothing for
// one the application cannot decode.
std::optional<PixelLayout> LayoutOfFormatName(const std::wstring& format);

class DeviceFrameDecoder {
 public:
  // `geometry` is the connection's: its layout, width, and height (negative
  // for top-down RGB, as the connection's bitmap header states it).
  explicit DeviceFrameDecoder(const FrameGeometry& geometry) : geometry_(geometry) {}

  // False when the sample is too short for the layout or does not decode.
  bool Decode(const uint8_t* bytes, size_t size, VideoFrame& frame);

  // YUY2 and NV12, which the camera takes as they are: the sample's bytes
  // become the frame's (swapped, not copied; `sample` gets the frame's old
  // buffer). False, with both untouched, for any other layout or a sample
  // too short for the frame.
  bool TakeAsItIs(std::vector<uint8_t>& sample, VideoFrame& frame);

 private:
  FrameGeometry geometry_;
  FrameConverter converter_;
  MjpgDecoder mjpg_;
};

}  // namespace producer_app
