// A packed 4:2:2 frame shrunk by the box filter (stream/box_scale.h) and
// converted into another layout in one pass: a band of scaled rows at a
// time, read straight from the source and converted while the band is in
// the cache, so that no full-size copy of the source is ever made and the
// scratch is a few scaled rows whatever the frame's size. Scaling before
// converting is what makes it cheap; the price is that an RGB target's
// chroma is 4:2:2 at the scaled size (one per output pair), where scaling
// in RGB would have kept a chroma per output pixel.
//
// Threads: any; no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exchange/frame_geometry.h"
#include "stream/box_scale.h"
#include "stream/image_planes.h"

// Bytes of scratch BoxConvert needs to write `width` pixels wide `to`
// from the kernel's layout: 0 when it scales straight into the target.
size_t BoxConvertScratchBytes(const BoxKernel& kernel, PixelLayout to, int width);

// `source`, in the kernel's layout, shrunk by `kernel` into `target` (its
// scaled size) in `to`'s layout; `scratch` holds BoxConvertScratchBytes.
// False only when libyuv refuses the sizes.
bool BoxConvert(const BoxKernel& kernel, const ImagePlanes& source, PixelLayout to, const ImagePlanes& target,
                uint8_t* scratch, BoxRowPath path = BoxRowPath::kFastest) noexcept;
