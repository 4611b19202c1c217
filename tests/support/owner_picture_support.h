// An owner's picture for the tests of cameras that show one while no
// producer sends: its pixels, the bytes a bottom-up RGB32 sample of it
// holds, and a file of it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lodepng.h"

// A 1280 x 720 picture, the size the camera streams without a producer:
// red above, blue below, with a green column at the left edge, so that
// the sample shows whether it came upright and unmirrored.
inline std::vector<uint8_t> OwnerPictureRgba() {
  std::vector<uint8_t> rgba(1280 * 720 * 4);
  for (size_t y = 0; y < 720; ++y) {
    for (size_t x = 0; x < 1280; ++x) {
      uint8_t* pixel = &rgba[(y * 1280 + x) * 4];
      const bool left = x < 16, top = y < 360;
      pixel[0] = left ? 0 : top ? 220 : 10;
      pixel[1] = left ? 200 : 30;
      pixel[2] = left ? 0 : top ? 20 : 230;
      pixel[3] = 255;
    }
  }
  return rgba;
}

// The picture as a bottom-up RGB32 1280 x 720 sample holds it.
inline std::vector<uint8_t> AsBottomUpRgb32(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> sample(rgba.size());
  for (size_t y = 0; y < 720; ++y) {
    for (size_t x = 0; x < 1280; ++x) {
      const uint8_t* in = &rgba[(y * 1280 + x) * 4];
      uint8_t* out = &sample[((719 - y) * 1280 + x) * 4];
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
  return sample;
}

inline std::string Narrow(const std::wstring& wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(size_t(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
  return text;
}

// Writes the picture as a PNG file; true when written.
inline bool WriteOwnerPicture(const std::wstring& path, const std::vector<uint8_t>& rgba) {
  return lodepng::encode(Narrow(path), rgba, 1280, 720) == 0;
}
