// The benchmark's rows for the pixel conversion alone, apart from the
// frame path: what a converter costs against the memory it must touch.
// Threads: the benchmark's main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "exchange/frame_geometry.h"

// A frame whose bytes change along and across rows, so that no routine
// meets a flat picture.
std::vector<uint8_t> BenchPicture(const FrameGeometry& geometry);

// Median times in microseconds of one conversion from `from` to `to` by a
// converter whose scratch is already grown, of one copy of its input and
// of one copy of its output, all measured in the same run.
struct ConversionCost {
  double convert, inputCopy, outputCopy;
};
ConversionCost MeasureConversion(const FrameGeometry& from, const FrameGeometry& to, int runs);

// "Scaled conversion" and "Same-size conversion": the conversions the
// camera does, each in microseconds and as a ratio to one copy of the
// input plus one of the output, beside libyuv's route, all measured in the
// same run.
void PrintScaledConversionRows();
