// The running-sum box filter (see box_blur.h): across each row with a sum
// per channel, then down the plane with a sum per row element, whole rows
// added and taken away (contiguous, so the compiler vectorises it). Each
// output is its sum times the reciprocal of its window's count.
#include "producer_app/effects/box_blur.h"

#include <algorithm>
#include <cstring>

namespace producer_app {
namespace {

std::vector<float> Reciprocals(int length, int radius) {
  std::vector<float> result(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    result[size_t(i)] = 1.f / float(std::min(length - 1, i + radius) - std::max(0, i - radius) + 1);
  }
  return result;
}

}  // namespace

void BoxFilter(float* plane, int width, int height, int channels, int radius, std::vector<float>& scratch) {
  if (radius <= 0 || width <= 0 || height <= 0 || channels <= 0 || channels > 8) return;
  const size_t rowLength = size_t(width) * channels;
  scratch.resize(rowLength * (size_t(height) + 1));
  float* copy = scratch.data();
  float* sums = copy + rowLength * size_t(height);
  const std::vector<float> across = Reciprocals(width, radius), down = Reciprocals(height, radius);
  for (int y = 0; y < height; ++y) {
    float* row = plane + size_t(y) * rowLength;
    float* source = copy + size_t(y) * rowLength;
    std::memcpy(source, row, rowLength * sizeof(float));
    float sum[8] = {};
    for (int i = 0; i <= std::min(radius, width - 1); ++i)
      for (int c = 0; c < channels; ++c) sum[c] += source[size_t(i) * channels + c];
    for (int i = 0; i < width; ++i) {
      for (int c = 0; c < channels; ++c) {
        row[size_t(i) * channels + c] = sum[c] * across[size_t(i)];
        if (i + radius + 1 < width) sum[c] += source[size_t(i + radius + 1) * channels + c];
        if (i - radius >= 0) sum[c] -= source[size_t(i - radius) * channels + c];
      }
    }
  }
  std::memcpy(copy, plane, rowLength * size_t(height) * sizeof(float));
  std::fill(sums, sums + rowLength, 0.f);
  for (int y = 0; y <= std::min(radius, height - 1); ++y) {
    const float* row = copy + size_t(y) * rowLength;
    for (size_t k = 0; k < rowLength; ++k) sums[k] += row[k];
  }
  for (int y = 0; y < height; ++y) {
    float* out = plane + size_t(y) * rowLength;
    const float scale = down[size_t(y)];
    for (size_t k = 0; k < rowLength; ++k) out[k] = sums[k] * scale;
    if (y + radius + 1 < height) {
      const float* add = copy + size_t(y + radius + 1) * rowLength;
      for (size_t k = 0; k < rowLength; ++k) sums[k] += add[k];
    }
    if (y - radius >= 0) {
      const float* take = copy + size_t(y - radius) * rowLength;
      for (size_t k = 0; k < rowLength; ++k) sums[k] -= take[k];
    }
  }
}

}  // namespace producer_app
