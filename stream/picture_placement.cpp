#include "stream/picture_placement.h"

#include <cstdlib>

#include "stream/image_planes.h"
#include "stream/pixel_transcode.h"

bool PlacePicture(const PictureInBuffer& where, const uint8_t* picture, uint8_t* buffer) noexcept {
  const PixelLayout layout = where.buffer.layout;
  const ImagePlanes from = PlanesOf(where.picture, const_cast<uint8_t*>(picture));
  const ImagePlanes to = CropPlanes(PlanesOf(where.buffer, buffer), layout, where.left, where.top,
                                    where.picture.width, std::abs(where.picture.height));
  // The same layout on both sides: one plane copy each, no scratch.
  return Transcode(layout, from, layout, to, nullptr);
}
