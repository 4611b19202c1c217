// The weights one axis of a scaling takes: for each output sample, a run
// of adjacent source samples and their shares, in whole numbers summing to
// exactly a unit the caller chooses, so that a flat area stays exactly
// what it was. A shrinking
// axis takes an exact area average (each output sample's box over the
// source samples it overlaps, by the length of overlap); a growing one
// interpolates linearly between the two nearest sample centres, since an
// area average there would only repeat source samples into blocks.
//
// Samples may stand for `span` pixels (a chroma sample of 4:2:2 or 4:2:0
// covers two), the last one fewer where the side in pixels is odd: each
// box is worked out in pixels, so that a chroma sample is the mean of the
// chroma over the pixels it covers.
//
// Threads: any; the tables live in memory the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>

struct AxisTaps {
  int count = 0;                     // output samples
  int taps = 0;                      // weights per output sample, the longest run there is
  int stride = 0;                    // weights stored per output sample: 2, 4, or taps in whole eights
  const int32_t* first = nullptr;    // each output sample's first source sample
  const uint16_t* weights = nullptr; // `stride` per output sample, zero past its run and past the last
};

// Samples of `span` pixels along a side of `pixels` pixels.
inline int SamplesAlong(int pixels, int span) { return (pixels + span - 1) / span; }

// Bytes AxisTapsOf needs for `outputs` output samples (at least those of
// the side) from a side of `sourcePixels` pixels.
size_t AxisTapsBytes(int sourcePixels, int pixels, int span, int outputs);

// The taps from a side of `sourcePixels` to one of `pixels`, in samples of
// `span` pixels, each output's weights summing to `unit` (at most 65535),
// written into `storage` (AxisTapsBytes, aligned for int32_t). `outputs` may exceed the side's samples: the extra ones repeat
// the last (a packed row's padding pixel). Every run lies inside the
// source: first + taps <= the source's samples.
AxisTaps AxisTapsOf(int sourcePixels, int pixels, int span, int outputs, int unit, uint8_t* storage);
