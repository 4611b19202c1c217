// A PNG, JPEG or BMP file, decoded once when opened and shown unchanged;
// the output's rate paces it.
//
// Threads: the sender's.
#pragma once

#include <string>

#include "producer_app/sources/frame_source.h"

namespace producer_app {

class PictureSource final : public FrameSource {
 public:
  explicit PictureSource(std::wstring path) : path_(std::move(path)) {}
  bool Open(std::wstring& error) override;
  SourceReading Read(VideoFrame& frame) override;
  double NativeRate() const override { return 0; }

 private:
  std::wstring path_;
  VideoFrame picture_;
};

}  // namespace producer_app
