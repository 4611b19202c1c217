#include "stream/area_taps.h"

#include <algorithm>

namespace {

// The run of source samples one output sample takes, and the share of each
// in a unit of the run's own (`total` in all).
struct Run {
  int first = 0, length = 0;
  int64_t total = 0;
  // An area run: the box [low, high) and its samples `sampleUnits` long,
  // the last `lastUnits`; a linear one: its two shares.
  bool linear = false;
  int64_t low = 0, high = 0, sampleUnits = 0, lastUnits = 0;
  int64_t near = 0, far = 0;

  int64_t Share(int i) const {
    if (linear) return i == 0 ? near : far;
    const int64_t sampleLow = (first + i) * sampleUnits;
    const int64_t sampleHigh = std::min((first + i + 1) * sampleUnits, lastUnits);
    return std::max<int64_t>(std::min(high, sampleHigh) - std::max(low, sampleLow), 0);
  }
};

// Output sample k's box is pixels [k span, min((k + 1) span, pixels)) of
// the output, which is [that * sourcePixels / pixels) of the source; in
// units of 1 / pixels of a source pixel every bound is a whole number, and
// the source's samples tile [0, sourcePixels * pixels).
Run AreaRun(int sourcePixels, int pixels, int span, int k) {
  Run run;
  run.low = int64_t(k) * span * sourcePixels;
  run.high = int64_t(std::min((k + 1) * span, pixels)) * sourcePixels;
  run.sampleUnits = int64_t(span) * pixels;
  run.lastUnits = int64_t(sourcePixels) * pixels;
  run.total = run.high - run.low;
  run.first = int(run.low / run.sampleUnits);
  const int end = int((run.high + run.sampleUnits - 1) / run.sampleUnits);  // past the last overlapped
  run.length = std::min(end, SamplesAlong(sourcePixels, span)) - run.first;
  return run;
}

// Output sample k's centre, in the source's samples, between the two
// sample centres nearest it (clamped at the ends).
Run LinearRun(int sourcePixels, int pixels, int span, int k) {
  const int sourceSamples = SamplesAlong(sourcePixels, span), samples = SamplesAlong(pixels, span);
  // Centre (k + 1/2) * sourceSamples / samples - 1/2, in 1 / (2 samples).
  const int64_t scale = 2 * int64_t(samples);
  int64_t at = (2 * int64_t(k) + 1) * sourceSamples - samples;
  at = std::clamp<int64_t>(at, 0, (int64_t(sourceSamples) - 1) * scale);
  Run run;
  run.linear = true;
  run.first = int(at / scale);
  run.far = at % scale;
  run.near = scale - run.far;
  run.length = run.far == 0 ? 1 : 2;
  run.total = scale;
  return run;
}

Run RunOf(int sourcePixels, int pixels, int span, int k) {
  return pixels < sourcePixels ? AreaRun(sourcePixels, pixels, span, k) : LinearRun(sourcePixels, pixels, span, k);
}

// Weights stored per output: two or four, so that four or two outputs'
// fill one 16-byte load, or whole eights; and zeros past the last output's,
// for such loads.
int WeightStride(int taps) { return taps <= 2 ? 2 : taps <= 4 ? 4 : (taps + 7) / 8 * 8; }
constexpr int kWeightsPast = 8;

// The longest run of any output sample, at most the source's samples.
int TapsOf(int sourcePixels, int pixels, int span) {
  const int samples = SamplesAlong(pixels, span);
  int longest = 1;
  for (int k = 0; k < samples; ++k) longest = std::max(longest, RunOf(sourcePixels, pixels, span, k).length);
  return std::min(longest, SamplesAlong(sourcePixels, span));
}

}  // namespace

size_t AxisTapsBytes(int sourcePixels, int pixels, int span, int outputs) {
  const int stride = WeightStride(TapsOf(sourcePixels, pixels, span));
  return size_t(outputs) * sizeof(int32_t) + (size_t(outputs) * stride + kWeightsPast) * sizeof(uint16_t);
}

AxisTaps AxisTapsOf(int sourcePixels, int pixels, int span, int outputs, int unit, uint8_t* storage) {
  AxisTaps axis;
  axis.count = outputs;
  axis.taps = TapsOf(sourcePixels, pixels, span);
  axis.stride = WeightStride(axis.taps);
  int32_t* first = reinterpret_cast<int32_t*>(storage);
  uint16_t* weights = reinterpret_cast<uint16_t*>(storage + size_t(outputs) * sizeof(int32_t));
  axis.first = first;
  axis.weights = weights;
  std::fill_n(weights + size_t(outputs) * axis.stride, kWeightsPast, uint16_t(0));
  const int sourceSamples = SamplesAlong(sourcePixels, span), samples = SamplesAlong(pixels, span);
  for (int k = 0; k < outputs; ++k) {
    uint16_t* w = weights + size_t(k) * axis.stride;
    std::fill_n(w, axis.stride, uint16_t(0));
    const Run run = RunOf(sourcePixels, pixels, span, std::min(k, samples - 1));
    // The run placed in a window of `taps` samples inside the source.
    const int window = std::clamp(run.first, 0, sourceSamples - axis.taps);
    first[k] = window;
    // Rounded cumulatively, so that the weights sum to exactly `unit`.
    int64_t sum = 0;
    int given = 0;
    for (int i = 0; i < run.length; ++i) {
      sum += run.Share(i);
      const int upTo = int((sum * unit + run.total / 2) / run.total);
      w[run.first - window + i] = uint16_t(upTo - given);
      given = upTo;
    }
  }
  return axis;
}
