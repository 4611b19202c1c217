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
};
