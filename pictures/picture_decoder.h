// Picture files decoded with the Windows Imaging Component: a PNG, JPEG or
// BMP (or any format the system decodes), its first frame, as top-down
// rows of B G R X with no padding, transparent pixels over black
// (premultiplied). The application shows these pictures and setup keeps
// them as a camera's picture, so both take exactly the same files.
//
// Threads: one decoder per thread that uses it, with COM initialised there.
#pragma once

#include <wincodec.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dshow/com_ptr.h"
#include "stream/scratch_buffer.h"

// No side of a picture beyond this is taken (the camera's own limit).
inline constexpr unsigned kLargestDecodedSide = 16384;

class PictureDecoder {
 public:
  PictureDecoder();

  // False with words in `error` (which name the path) when the file cannot
  // be read or decoded, is larger than kLargestDecodedSide a side, or its
  // pixels do not fit in memory. `bgrx` is reused.
  bool DecodeFile(const std::wstring& path, int& width, int& height, std::vector<uint8_t>& bgrx, std::wstring& error);

 private:
  bool DecodeFirstFrame(IWICBitmapDecoder* decoder, int& width, int& height, std::vector<uint8_t>& bgrx);

  dshow::ComPtr<IWICImagingFactory> factory_;
  ScratchBuffer rows_;  // a 24-bit picture's rows before they are widened
};

// Why `path` could not be opened, in words a user reads ("The file ... was
// not found."), never as a code.
std::wstring FileProblemText(const std::wstring& path, HRESULT problem);
