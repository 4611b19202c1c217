/*
 * Makes the small picture the window shows. FitIntoArea works out the size from whole numbers, and
 * Make fills a picture of that size by a copy, a scaling or a conversion, whichever the layout and
 * size call for. The frame's sequence number goes along with it.
 */
#include "producer_app/pipeline/preview_picture.h"

#include <algorithm>
#include <cstring>

#include "libyuv/scale_argb.h"
#include "producer_app/pipeline/stage_times.h"

namespace producer_app {

PictureSize FitIntoArea(int areaWidth, int areaHeight, int width, int height) {
  if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return {};
  int shownWidth = areaWidth;
  // Full width is tried first: 1920 x 1080 in 400 x 400 gives 400 x 225. For 1080 x 1920 in 400 x
  // 300 the height would be 711, so it becomes 300 and the width 168.
  int shownHeight = int((long long)areaWidth * height / width);
  if (shownHeight > areaHeight) {
    shownHeight = areaHeight;
    shownWidth = std::max(1, int((long long)areaHeight * width / height));
  }
  return {shownWidth, std::max(1, shownHeight)};
}

bool PreviewPicture::Make(const VideoFrame& frame, int areaWidth, int areaHeight, VideoFrame& out) {
  const bool fitted = areaWidth > 0 && areaHeight > 0;
  const PictureSize size = fitted ? FitIntoArea(areaWidth, areaHeight, frame.width, frame.height)
                                  : PictureSize{frame.width, frame.height};
  const StageTimer timer(Stage::PreviewScale);
  out.Resize(size.width, size.height);
  out.sequence = frame.sequence;
  if (frame.layout == PixelLayout::Rgb32 && size.width == frame.width && size.height == frame.height) {
    std::memcpy(out.bgrx.data(), frame.bgrx.data(), out.bgrx.size());
    return true;
  }
  bool made = false;
  if (frame.layout == PixelLayout::Rgb32) {
    made = libyuv::ARGBScale(frame.bgrx.data(), int(frame.Stride()), frame.width, frame.height, out.bgrx.data(),
                             int(out.Stride()), out.width, out.height, libyuv::kFilterBilinear) == 0;
  } else {
    made = converter_.Convert(frame.Geometry(), frame.bgrx.data(), out.Geometry(), out.bgrx.data());
  }
  if (!made) std::fill(out.bgrx.begin(), out.bgrx.end(), uint8_t(0));
  return made;
}

}  // namespace producer_app
