// One picture as the application's sources deliver it and as the preview
// shows it: top-down rows of B G R X, 4 bytes a pixel, no row padding, so
// that a window paints it with StretchDIBits and a negative height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace producer_app {

struct VideoFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgrx;  // width * height * 4 bytes
  uint64_t sequence = 0;      // changes with every new picture; 0 for none yet

  size_t Stride() const { return size_t(width) * 4; }
  bool Empty() const { return width <= 0 || height <= 0 || bgrx.empty(); }
  // Sizes the buffer for a width x height picture, keeping its capacity.
  void Resize(int newWidth, int newHeight) {
    width = newWidth;
    height = newHeight;
    bgrx.resize(size_t(newWidth) * size_t(newHeight) * 4);
  }
};

}  // namespace producer_app
