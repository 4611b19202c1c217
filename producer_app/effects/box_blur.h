// Box filters over float planes, by running sums: O(1) a pixel whatever
// the radius, the window clamped at the edges (each output the mean of the
// window's pixels inside the plane).
// Threads: none; the caller owns the scratch.
#pragma once

#include <vector>

namespace producer_app {

// `plane` (width x height floats, `channels` interleaved, at most 8)
// filtered in place with a (2 radius + 1) square window. `scratch` is
// resized as needed.
void BoxFilter(float* plane, int width, int height, int channels, int radius, std::vector<float>& scratch);

}  // namespace producer_app
