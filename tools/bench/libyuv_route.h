// What the converter did with libyuv alone, kept in the benchmark to be
// measured beside the converter's own route in the same run: at equal size
// libyuv's one routine (or its two through a hub), scaled: the source
// converted at its own size into the layout libyuv scales in (its own where
// libyuv scales it, else 32-bit RGB or I420), libyuv's box scaling, then
// the conversion into the target, the picture fitted inside with black
// borders as the converter fits it.
// Threads: the benchmark's main thread.
#pragma once

#include "exchange/frame_geometry.h"

// Median microseconds of that route from `from` to `to`, its scratch grown.
double LibyuvRouteMicroseconds(const FrameGeometry& from, const FrameGeometry& to, int runs);
