/*
 * Picks the libyuv scaler that fits the layout, hands it both pictures' planes, strides and sizes,
 * and returns its result unchanged.
 */
#include "stream/libyuv_scale.h"

#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

int LibyuvBoxScale(PixelLayout layout, const ImagePlanes& s, const ImagePlanes& d) {
  constexpr libyuv::FilterMode kFilter = libyuv::kFilterBox;
  switch (layout) {
    case PixelLayout::Nv12:
      return libyuv::NV12Scale(s.data[0], s.stride[0], s.data[1], s.stride[1], s.width, s.height, d.data[0],
                               d.stride[0], d.data[1], d.stride[1], d.width, d.height, kFilter);
    case PixelLayout::Iyuv:
      return libyuv::I420Scale(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], s.width,
                               s.height, d.data[0], d.stride[0], d.data[1], d.stride[1], d.data[2], d.stride[2],
                               d.width, d.height, kFilter);
    // Whatever is neither NV12 nor IYUV is read as one plane of four bytes a pixel, so RGB24 or
    // packed YUV must be converted before it comes here.
    default:
      return libyuv::ARGBScale(s.data[0], s.stride[0], s.width, s.height, d.data[0], d.stride[0], d.width,
                               d.height, kFilter);
  }
}
