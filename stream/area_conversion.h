// A YUV frame scaled at any ratio by the area scaler (stream/area_scale.h)
// and converted into another layout in one pass: a band of scaled rows at
// a time, read straight from the source and converted while the band is
// in the cache, so that no full-size copy of the source is made and the
// scratch is the plan's tables and a few scaled rows whatever the size.
//
// Threads: any; no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exchange/frame_geometry.h"
#include "stream/area_scale.h"
#include "stream/image_planes.h"

// Bytes of scratch AreaConvert needs to scale a `from` frame into a
// `width` x `height` one in `to`'s layout.
size_t AreaConvertScratchBytes(const FrameGeometry& from, PixelLayout to, int width, int height);

// `source`, in `from`'s layout (one the area scaler works in), scaled into
// `target` (of the size to scale to) in `to`'s layout; `scratch` holds
// AreaConvertScratchBytes. False only when libyuv refuses the sizes.
bool AreaConvert(PixelLayout from, const ImagePlanes& source, PixelLayout to, const ImagePlanes& target,
                 uint8_t* scratch, AreaRowPath path = AreaRowPath::kFastest) noexcept;

// The same in two steps, for a caller that converts frame after frame of
// one geometry and keeps the plan: the plan for the sizes (its tables at
// the start of `scratch`, the AreaConvertScratchBytes of it), then each
// frame converted by it in that same scratch, which must hold the plan's
// tables unchanged between frames.
AreaPlan MakeAreaConvertPlan(PixelLayout from, int sourceWidth, int sourceHeight, int width, int height,
                             uint8_t* scratch);
bool AreaConvertByPlan(const AreaPlan& plan, const ImagePlanes& source, PixelLayout to, const ImagePlanes& target,
                       uint8_t* scratch, AreaRowPath path = AreaRowPath::kFastest) noexcept;
