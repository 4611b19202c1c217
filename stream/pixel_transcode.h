// One uncompressed layout into another at the same size: with one libyuv
// routine where it has one, else with two through a hub layout, a band of
// rows at a time so that the hub's rows are still in the cache when the
// second routine reads them, and its scratch stays a few rows whatever the
// frame's size. YUV and RGB are related by BT.601 in limited range.
//
// Threads: any; no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exchange/frame_geometry.h"
#include "stream/image_planes.h"

// Bytes of scratch Transcode needs between its two routines for rows of
// `width` pixels; 0 when one routine does it.
size_t TranscodeScratchBytes(PixelLayout from, PixelLayout to, int width);

// Writes `source` into `target` (of the same width and height) in `to`'s
// layout. `scratch` holds TranscodeScratchBytes(from, to, source.width)
// bytes. False only when libyuv refuses the sizes.
bool Transcode(PixelLayout from, const ImagePlanes& source, PixelLayout to, const ImagePlanes& target,
               uint8_t* scratch) noexcept;
