// Measures over a region of B G R X frames for the effect's tests: how far
// two frames' colours are apart, and how much detail is left.
#pragma once

#include <cstdlib>

#include "producer_app/sources/video_frame.h"

namespace producer_app {

struct Area {
  int left, top, right, bottom;
};

// Mean absolute difference of the colours (not X) of a and b over an area.
inline double MeanDifference(const VideoFrame& a, const VideoFrame& b, Area r) {
  double sum = 0;
  int count = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      for (int c = 0; c < 3; ++c, ++count) {
        const size_t i = size_t(y) * a.Stride() + size_t(x) * 4 + c;
        sum += std::abs(int(a.bgrx[i]) - int(b.bgrx[i]));
      }
  return sum / count;
}

// Detail: the mean absolute difference of neighbouring pixels, across (dx 1) or down (dy 1).
inline double Detail(const VideoFrame& frame, Area r, int dx, int dy) {
  double sum = 0;
  int count = 0;
  for (int y = r.top; y + dy < r.bottom; ++y)
    for (int x = r.left; x + dx < r.right; ++x)
      for (int c = 0; c < 3; ++c, ++count) {
        const size_t i = size_t(y) * frame.Stride() + size_t(x) * 4 + c;
        const size_t j = i + size_t(dy) * frame.Stride() + size_t(dx) * 4;
        sum += std::abs(int(frame.bgrx[i]) - int(frame.bgrx[j]));
      }
  return sum / count;
}

}  // namespace producer_app
