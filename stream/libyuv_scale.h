// libyuv's box scaling (bilinear where it reduces its box to that) of one
// picture in a layout it scales in its own terms: NV12, I420 or 32-bit RGB.
// Threads: any.
#pragma once

#include "exchange/frame_geometry.h"
#include "stream/image_planes.h"

// `source` scaled into `target` (its size the one to scale to), both in
// `layout`; 0 when done, as libyuv reports.
int LibyuvBoxScale(PixelLayout layout, const ImagePlanes& source, const ImagePlanes& target);
