// The pin's format state: what one read of the producer's header said, and
// the pixel format row chosen from it.
#pragma once

#include <cstdint>

#include "exchange/pixel_format.h"

struct CurrentFormat {
  PixelFormatEntry pixelFormat = Rgb32PixelFormat();
  int32_t width = 1280;
  int32_t height = 720;
  int32_t dataLength = 0;  // the header's own value; 0 when it could not be read
  // The producer's rate in 100-ns units: the header's frameInterval when it
  // lies within 10 ms .. 1 s and the header describes a frame; 42 ms else.
  int64_t frameInterval = 420000;
};
