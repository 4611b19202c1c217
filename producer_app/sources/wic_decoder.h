// Pictures decoded with the Windows Imaging Component: a PNG, JPEG or BMP
// file for the picture source. Transparent pixels come out over black
// (premultiplied). (A device's MJPG frames go through libjpeg-turbo, about
// ten times faster than WIC's JPEG decoder: see the bench.)
//
// Threads: one decoder per thread that uses it, with COM initialised there.
#pragma once

#include <wincodec.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dshow/com_ptr.h"
#include "producer_app/sources/video_frame.h"
#include "stream/scratch_buffer.h"

namespace producer_app {

class WicDecoder {
 public:
  WicDecoder();
  bool ok() const { return static_cast<bool>(factory_); }

  // False with words in `error` when the file cannot be read or decoded.
  bool DecodeFile(const std::wstring& path, VideoFrame& frame, std::wstring& error);

 private:
  bool DecodeFirstFrame(IWICBitmapDecoder* decoder, VideoFrame& frame);

  dshow::ComPtr<IWICImagingFactory> factory_;
  ScratchBuffer rows_;  // a 24-bit picture's rows before they are widened
};

// Why `path` could not be opened, in words a user reads ("The file ... was
// not found."), never as a code.
std::wstring FileProblemText(const std::wstring& path, HRESULT problem);

}  // namespace producer_app
