// Where the pixels of one frame lie in its buffer: up to three planes, each
// with its first displayed row and the step to the next one. A bottom-up
// RGB frame starts at its last stored row and steps backwards, so every
// view reads top row first and conversions never think about orientation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exchange/frame_geometry.h"

struct ImagePlanes {
  uint8_t* data[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
  int width = 0;
  int height = 0;  // always positive
};

// The planes of a frame of this geometry laid out from `base` as the
// producer and DirectShow lay them out, FrameLayoutBytes(geometry) in all.
// Planar layouts with odd sides get chroma planes rounded up, which is how
// the conversion's own scratch images are laid out too.
ImagePlanes PlanesOf(const FrameGeometry& geometry, uint8_t* base);

// The part of `planes` from (x, y), `width` x `height` pixels, in display
// coordinates. Layouts that share chroma need even x (and even y for the
// 4:2:0 ones).
ImagePlanes CropPlanes(const ImagePlanes& planes, PixelLayout layout, int x, int y, int width, int height);

// Black in the layout's own terms: Y 16 and U, V 128 for YUV, 0 for RGB.
void FillBlack(const ImagePlanes& planes, PixelLayout layout);
