// Turns one uncompressed frame into another layout and size: scaled to fit
// inside the target with its aspect kept, centred, the rest black; the
// same way up and the same way round as the source shows; YUV and RGB
// related by BT.601 in limited range, as DirectShow clients read them.
//
// Threads: one converter per stream; its scratch images are reused from
// frame to frame and grow only when a frame needs more.
#pragma once

#include <cstdint>
#include <vector>

#include "exchange/frame_geometry.h"
#include "stream/image_planes.h"

struct FittedRect {
  int x, y, width, height;
};

// Where a `source`-sized picture lands inside `target`: as large as fits
// with the source's aspect, centred, on the pixel grid the target's
// layout allows.
FittedRect FitInside(const FrameGeometry& source, const FrameGeometry& target);

class FrameConverter {
 public:
  // `source` holds at least FrameLayoutBytes(from) bytes, `target` at least
  // FrameLayoutBytes(to); both geometries are usable and uncompressed.
  void Convert(const FrameGeometry& from, const uint8_t* source, const FrameGeometry& to, uint8_t* target);

 private:
  void Transcode(PixelLayout from, const ImagePlanes& source, PixelLayout to, const ImagePlanes& target);

  std::vector<uint8_t> decoded_;
  std::vector<uint8_t> scaled_;
  std::vector<uint8_t> transcoded_;
};
