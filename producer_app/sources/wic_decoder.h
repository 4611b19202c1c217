// Pictures for the picture source: a PNG, JPEG or BMP file decoded by the
// decoder setup uses too (pictures/picture_decoder.h), into a frame.
// (A device's MJPG frames go through libjpeg-turbo, about ten times faster
// than WIC's JPEG decoder: see the bench.)
//
// Threads: one decoder per thread that uses it, with COM initialised there.
#pragma once

#include <string>

#include "producer_app/sources/video_frame.h"
#include "pictures/picture_decoder.h"

namespace producer_app {

class WicDecoder {
 public:
  // False with words in `error` when the file cannot be read or decoded.
  bool DecodeFile(const std::wstring& path, VideoFrame& frame, std::wstring& error) {
    if (!decoder_.DecodeFile(path, frame.width, frame.height, frame.bgrx, error)) return false;
    ++frame.sequence;
    return true;
  }

 private:
  PictureDecoder decoder_;
};

}  // namespace producer_app
