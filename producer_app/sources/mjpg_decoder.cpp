/*
 * Checks that a sample's JPEG size is the expected one, unpacks it into a single reused buffer of
 * three planes, and widens those into the frame's 32-bit pixels.
 */
#include "producer_app/sources/mjpg_decoder.h"

#include "libyuv/convert.h"
#include "libyuv/convert_argb.h"

namespace producer_app {

bool MjpgDecoder::Decode(const uint8_t* bytes, size_t size, int width, int height, VideoFrame& frame) {
  if (bytes == nullptr || size == 0 || width <= 0 || height <= 0) return false;
  int jpegWidth = 0, jpegHeight = 0;
  // A sample of another size than the connection's (a device that changed
  // its mind) is refused rather than scaled.
  if (libyuv::MJPGSize(bytes, size, &jpegWidth, &jpegHeight) != 0 || jpegWidth != width || jpegHeight != height) {
    return false;
  }
  // Halves are rounded up so that an odd edge keeps its chroma: 5 x 3 gives 3 x 2 chroma, so 15
  // luma bytes and 6 for each chroma plane, 27 in all.
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const size_t lumaBytes = size_t(width) * height, chromaBytes = size_t(chromaWidth) * chromaHeight;
  if (!planes_.Reserve(lumaBytes + 2 * chromaBytes)) return false;
  uint8_t* y = planes_.data();
  uint8_t* u = y + lumaBytes;
  uint8_t* v = u + chromaBytes;
  frame.Resize(width, height);
  return libyuv::MJPGToI420(bytes, size, y, width, u, chromaWidth, v, chromaWidth, width, height, width, height) ==
             0 &&
         libyuv::J420ToARGB(y, width, u, chromaWidth, v, chromaWidth, frame.bgrx.data(),
                            static_cast<int>(frame.Stride()), width, height) == 0;
}

}  // namespace producer_app
