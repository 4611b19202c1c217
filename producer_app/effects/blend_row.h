// One row of the effect's blend: per pixel, alpha = clamp(a * luma + b)
// from the guided filter's coefficients carried up to the row, and the
// person's pixel laid over the background's by it, in 8-bit fixed point
// (alpha in 1/256). Four pixels at a time with SSE2, the rest one by one
// with the same arithmetic, so both give the same bytes.
// Threads: none.
#pragma once

#include <cstdint>

namespace producer_app {

// `a` and `b` hold `width` floats; luma is B 0.114 + G 0.587 + R 0.299 on 0..1.
void BlendRow(uint8_t* frame, const uint8_t* background, const float* a, const float* b, int width);

// The portable form alone, for the test that holds the SSE2 form to it.
void BlendRowPortable(uint8_t* frame, const uint8_t* background, const float* a, const float* b, int begin, int width);

}  // namespace producer_app
