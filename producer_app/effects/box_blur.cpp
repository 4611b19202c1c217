// The running-sum box filter (see box_blur.h): across each row, then down
// each column, each pass dividing by the pixels inside its window.
#include "producer_app/effects/box_blur.h"

#include <algorithm>

namespace producer_app {
namespace {

// One pass along lines of `length` elements `step` apart; `lines` of them, `lineStep` apart.
void Pass(float* data, int length, int lines, size_t step, size_t lineStep, int channels, int radius,
          std::vector<float>& line) {
  line.resize(size_t(length) * channels);
  for (int l = 0; l < lines; ++l) {
    float* base = data + size_t(l) * lineStep;
    for (int i = 0; i < length; ++i) {
      for (int c = 0; c < channels; ++c) line[size_t(i) * channels + c] = base[size_t(i) * step + c];
    }
    for (int c = 0; c < channels; ++c) {
      double sum = 0;
      const int first = std::min(radius, length - 1);
      for (int i = 0; i <= first; ++i) sum += line[size_t(i) * channels + c];
      for (int i = 0; i < length; ++i) {
        const int low = std::max(0, i - radius), high = std::min(length - 1, i + radius);
        base[size_t(i) * step + c] = float(sum / double(high - low + 1));
        if (i + radius + 1 < length) sum += line[size_t(i + radius + 1) * channels + c];
        if (i - radius >= 0) sum -= line[size_t(i - radius) * channels + c];
      }
    }
  }
}

}  // namespace

void BoxFilter(float* plane, int width, int height, int channels, int radius, std::vector<float>& scratch) {
  if (radius <= 0 || width <= 0 || height <= 0) return;
  const size_t rowStep = size_t(width) * channels;
  Pass(plane, width, height, size_t(channels), rowStep, channels, radius, scratch);
  Pass(plane, height, width, rowStep, size_t(channels), channels, radius, scratch);
}

}  // namespace producer_app
