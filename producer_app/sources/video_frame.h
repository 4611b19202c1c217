// One picture as the application's sources deliver it and as the preview
// shows it: top-down rows of B G R X, 4 bytes a pixel, no row padding, so
// that a window paints it with SetDIBitsToDevice and a negative height.
// A device's YUY2 or NV12 may come as it is instead (`layout` says so),
// for the sender to pass on unconverted when nothing is to be done to it;
// whatever scales, mirrors or draws it converts it first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "exchange/frame_geometry.h"

namespace producer_app {

struct VideoFrame {
  int width = 0;
  int height = 0;
  // The picture's bytes: width * height * 4 of B G R X for Rgb32, else the
  // layout's own (FrameLayoutBytes of Geometry()).
  std::vector<uint8_t> bgrx;
  uint64_t sequence = 0;      // changes with every new picture; 0 for none yet
  PixelLayout layout = PixelLayout::Rgb32;  // Rgb32, or a device's Yuy2 or Nv12 as it came

  size_t Stride() const { return size_t(width) * 4; }
  bool Empty() const { return width <= 0 || height <= 0 || bgrx.empty(); }
  // The bytes as the conversions describe them (RGB32 rows top-down).
  FrameGeometry Geometry() const {
    return {layout, width, layout == PixelLayout::Rgb32 ? -height : height};
  }
  // Sizes the buffer for a width x height RGB32 picture, keeping its capacity.
  void Resize(int newWidth, int newHeight) {
    width = newWidth;
    height = newHeight;
    layout = PixelLayout::Rgb32;
    bgrx.resize(size_t(newWidth) * size_t(newHeight) * 4);
  }
};

}  // namespace producer_app
