// Turns one uncompressed frame into another layout and size: scaled to fit
// inside the target with its aspect kept, centred, the rest black; the
// same way up and the same way round as the source shows; YUV and RGB
// related by BT.601 in limited range, as DirectShow clients read them.
//
// Threads: one converter per stream; its scratch images are reused from
// frame to frame and grow only when a frame needs more. Nothing here
// throws: a conversion whose scratch cannot be had reports failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "exchange/frame_geometry.h"
#include "stream/area_scale.h"
#include "stream/image_planes.h"
#include "stream/scratch_buffer.h"

struct FittedRect {
  int x, y, width, height;
};

// Where a `source`-sized picture lands inside `target`: as large as fits
// with the source's aspect, centred, on the pixel grid the target's
// layout allows.
FittedRect FitInside(const FrameGeometry& source, const FrameGeometry& target);

class FrameConverter {
 public:
  static constexpr size_t kNoScratchLimit = std::numeric_limits<size_t>::max();

  // No conversion that needs more than `scratchLimit` bytes of scratch in
  // all is attempted.
  explicit FrameConverter(size_t scratchLimit = kNoScratchLimit) : scratchLimit_(scratchLimit) {}

  // `source` holds at least FrameLayoutBytes(from) bytes, `target` at least
  // FrameLayoutBytes(to); both geometries are usable and uncompressed.
  // False, with `target` untouched, when the scratch the conversion needs
  // is over the limit or cannot be allocated; false too (the target then
  // partly written) should libyuv refuse the sizes, which usable
  // geometries never make it do. The caller shows something else instead.
  bool Convert(const FrameGeometry& from, const uint8_t* source, const FrameGeometry& to, uint8_t* target) noexcept;

 private:
  struct Scratch;
  bool Reserve(const Scratch& sizes) noexcept;

  size_t scratchLimit_;
  ScratchBuffer decoded_;   // the source in the layout it is scaled in
  ScratchBuffer scaled_;    // the scaled picture, when not yet in the target's layout
  ScratchBuffer band_;      // the rows between the two steps of a transcode
  // The area scaler's plan for the last frame, its tables at the start of
  // band_, kept while frames of that geometry follow one another: making
  // it costs a fair part of a small frame's conversion.
  struct AreaKey {
    PixelLayout from, to;
    int sourceWidth, sourceHeight, width, height;
    bool operator==(const AreaKey& other) const;
  };
  AreaKey areaKey_{};
  AreaPlan areaPlan_;
  const uint8_t* areaPlanAt_ = nullptr;  // band_'s bytes the plan lies in; null when none is kept
};
