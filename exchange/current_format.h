// The pin's format state: what the producer's header last said, and the
// pixel format row chosen from it.
#pragma once

#include <atomic>
#include <cstdint>

#include "exchange/pixel_format.h"

struct CurrentFormat {
  PixelFormatEntry pixelFormat = Rgb32PixelFormat();
  int32_t width = 1280;
  int32_t height = 720;
  // Written by the streaming thread and by client threads; always read and
  // written as one whole value.
  std::atomic<int32_t> dataLength{0};
};
