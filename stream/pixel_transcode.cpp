#include "stream/pixel_transcode.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>

namespace {

// One libyuv call over planes and strides; 0 when done, as libyuv reports.
using Routine = int (*)(const ImagePlanes& source, const ImagePlanes& target);

// Rows a two-step conversion runs at a time: even, for the 4:2:0 hub, and
// few enough that the hub's rows of the widest frame stay in the cache.
constexpr int kBandRows = 16;

int PairsOf(int width) { return (width + 1) / 2; }

// libyuv's routines, by how many planes they read and write. Sizes come
// from the source planes.
using Plane1 = const uint8_t*;
template <int (*F)(Plane1, int, uint8_t*, int, int, int)>
int OneToOne(const ImagePlanes& s, const ImagePlanes& d) {
  return F(s.data[0], s.stride[0], d.data[0], d.stride[0], s.width, s.height);
}
template <int (*F)(Plane1, int, uint8_t*, int, uint8_t*, int, int, int)>
int OneToTwo(const ImagePlanes& s, const ImagePlanes& d) {
  return F(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1], d.stride[1], s.width, s.height);
}
template <int (*F)(Plane1, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int)>
int OneToThree(const ImagePlanes& s, const ImagePlanes& d) {
  return F(s.data[0], s.stride[0], d.data[0], d.stride[0], d.data[1], d.stride[1], d.data[2], d.stride[2], s.width,
           s.height);
}
template <int (*F)(Plane1, int, Plane1, int, uint8_t*, int, int, int)>
int TwoToOne(const ImagePlanes& s, const ImagePlanes& d) {
  return F(s.data[0], s.stride[0], s.data[1], s.stride[1], d.data[0], d.stride[0], s.width, s.height);
}
template <int (*F)(Plane1, int, Plane1, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int)>
int TwoToThree(const ImagePlanes& s, const ImagePlanes& d) {
  return F(s.data[0], s.stride[0], s.data[1], s.stride[1], d.data[0], d.stride[0], d.data[1], d.stride[1], d.data[2],
           d.stride[2], s.width, s.height);
}
template <int (*F)(Plane1, int, Plane1, int, Plane1, int, uint8_t*, int, int, int)>
int ThreeToOne(const ImagePlanes& s, const ImagePlanes& d) {
  return F(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], d.data[0], d.stride[0], s.width,
           s.height);
}
template <int (*F)(Plane1, int, Plane1, int, Plane1, int, uint8_t*, int, uint8_t*, int, int, int)>
int ThreeToTwo(const ImagePlanes& s, const ImagePlanes& d) {
  return F(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], d.data[0], d.stride[0], d.data[1],
           d.stride[1], s.width, s.height);
}
template <int (*F)(Plane1, int, Plane1, int, Plane1, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int)>
int ThreeToThree(const ImagePlanes& s, const ImagePlanes& d) {
  return F(s.data[0], s.stride[0], s.data[1], s.stride[1], s.data[2], s.stride[2], d.data[0], d.stride[0], d.data[1],
           d.stride[1], d.data[2], d.stride[2], s.width, s.height);
}

// The routines, named from-To-to.
constexpr Routine Yuy2ToArgb = OneToOne<libyuv::YUY2ToARGB>;
constexpr Routine UyvyToArgb = OneToOne<libyuv::UYVYToARGB>;
constexpr Routine Nv12ToArgb = TwoToOne<libyuv::NV12ToARGB>;
constexpr Routine IyuvToArgb = ThreeToOne<libyuv::I420ToARGB>;
constexpr Routine Rgb24ToArgb = OneToOne<libyuv::RGB24ToARGB>;
constexpr Routine ArgbCopy = OneToOne<libyuv::ARGBCopy>;
constexpr Routine Yuy2ToIyuv = OneToThree<libyuv::YUY2ToI420>;
constexpr Routine UyvyToIyuv = OneToThree<libyuv::UYVYToI420>;
constexpr Routine Nv12ToIyuv = TwoToThree<libyuv::NV12ToI420>;
constexpr Routine Rgb24ToIyuv = OneToThree<libyuv::RGB24ToI420>;
constexpr Routine ArgbToIyuv = OneToThree<libyuv::ARGBToI420>;
constexpr Routine IyuvCopy = ThreeToThree<libyuv::I420Copy>;
constexpr Routine IyuvToYuy2 = ThreeToOne<libyuv::I420ToYUY2>;
constexpr Routine IyuvToUyvy = ThreeToOne<libyuv::I420ToUYVY>;
constexpr Routine IyuvToNv12 = ThreeToTwo<libyuv::I420ToNV12>;
constexpr Routine IyuvToRgb24 = ThreeToOne<libyuv::I420ToRGB24>;
constexpr Routine ArgbToRgb24 = OneToOne<libyuv::ARGBToRGB24>;
constexpr Routine ArgbToNv12 = OneToTwo<libyuv::ARGBToNV12>;
constexpr Routine Nv12ToRgb24 = TwoToOne<libyuv::NV12ToRGB24>;
constexpr Routine Yuy2ToNv12 = OneToTwo<libyuv::YUY2ToNV12>;
constexpr Routine UyvyToNv12 = OneToTwo<libyuv::UYVYToNV12>;
// YUY2 and UYVY hold the same samples in another order: each pixel pair's
// four bytes swapped two by two, treated as one 32-bit pixel.
int SwapPackedOrder(const ImagePlanes& s, const ImagePlanes& d) {
  static const uint8_t kSwapPairs[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
  return libyuv::ARGBShuffle(s.data[0], s.stride[0], d.data[0], d.stride[0], kSwapPairs, PairsOf(s.width),
                             s.height);
}
int PackedCopy(const ImagePlanes& s, const ImagePlanes& d) {
  libyuv::CopyPlane(s.data[0], s.stride[0], d.data[0], d.stride[0], PairsOf(s.width) * 4, s.height);
  return 0;
}
int Rgb24Copy(const ImagePlanes& s, const ImagePlanes& d) {
  libyuv::CopyPlane(s.data[0], s.stride[0], d.data[0], d.stride[0], s.width * 3, s.height);
  return 0;
}
int Nv12Copy(const ImagePlanes& s, const ImagePlanes& d) {
  libyuv::CopyPlane(s.data[0], s.stride[0], d.data[0], d.stride[0], s.width, s.height);
  libyuv::CopyPlane(s.data[1], s.stride[1], d.data[1], d.stride[1], PairsOf(s.width) * 2, PairsOf(s.height));
  return 0;
}

// How one layout becomes another: `first` alone, or `first` into `hub`
// and `second` out of it.
struct Route {
  Routine first;
  PixelLayout hub = PixelLayout::Rgb32;
  Routine second = nullptr;
};

constexpr Route Via(PixelLayout hub, Routine first, Routine second) { return {first, hub, second}; }

constexpr PixelLayout kArgb = PixelLayout::Rgb32;
constexpr PixelLayout kI420 = PixelLayout::Iyuv;

// Rows: from; columns: to; both in the layouts' numbering (YUY2, RGB32,
// RGB24, UYVY, NV12, IYUV). Measured: 32-bit RGB into YUY2 is faster in two
// steps through I420 than libyuv's one-step routine, whose 4:2:2 chroma
// rows cost more than they save.
const Route kRoutes[6][6] = {
    {{PackedCopy}, {Yuy2ToArgb}, Via(kArgb, Yuy2ToArgb, ArgbToRgb24), {SwapPackedOrder}, {Yuy2ToNv12},
     {Yuy2ToIyuv}},
    {Via(kI420, ArgbToIyuv, IyuvToYuy2), {ArgbCopy}, {ArgbToRgb24}, Via(kI420, ArgbToIyuv, IyuvToUyvy),
     {ArgbToNv12}, {ArgbToIyuv}},
    {Via(kI420, Rgb24ToIyuv, IyuvToYuy2), {Rgb24ToArgb}, {Rgb24Copy}, Via(kI420, Rgb24ToIyuv, IyuvToUyvy),
     Via(kI420, Rgb24ToIyuv, IyuvToNv12), {Rgb24ToIyuv}},
    {{SwapPackedOrder}, {UyvyToArgb}, Via(kArgb, UyvyToArgb, ArgbToRgb24), {PackedCopy}, {UyvyToNv12},
     {UyvyToIyuv}},
    {Via(kI420, Nv12ToIyuv, IyuvToYuy2), {Nv12ToArgb}, {Nv12ToRgb24}, Via(kI420, Nv12ToIyuv, IyuvToUyvy),
     {Nv12Copy}, {Nv12ToIyuv}},
    {{IyuvToYuy2}, {IyuvToArgb}, {IyuvToRgb24}, {IyuvToUyvy}, {IyuvToNv12}, {IyuvCopy}},
};

const Route* RouteOf(PixelLayout from, PixelLayout to) {
  const int row = int(from), column = int(to);
  if (row < 0 || row >= 6 || column < 0 || column >= 6) return nullptr;  // compressed
  return &kRoutes[row][column];
}

// The hub's rows of one band, top-down, laid out from `base`.
FrameGeometry BandGeometry(PixelLayout hub, int width, int rows) {
  return {hub, width, hub == kArgb ? -rows : rows};
}

}  // namespace

size_t TranscodeScratchBytes(PixelLayout from, PixelLayout to, int width) {
  const Route* route = RouteOf(from, to);
  if (route == nullptr || route->second == nullptr) return 0;
  return FrameLayoutBytes(BandGeometry(route->hub, width, kBandRows));
}

bool Transcode(PixelLayout from, const ImagePlanes& source, PixelLayout to, const ImagePlanes& target,
               uint8_t* scratch) noexcept {
  const Route* route = RouteOf(from, to);
  if (route == nullptr) return false;
  if (route->second == nullptr) return route->first(source, target) == 0;
  const int width = source.width;
  for (int row = 0; row < source.height; row += kBandRows) {
    const int rows = std::min(kBandRows, source.height - row);
    const ImagePlanes band = PlanesOf(BandGeometry(route->hub, width, rows), scratch);
    const ImagePlanes in = CropPlanes(source, from, 0, row, width, rows);
    const ImagePlanes out = CropPlanes(target, to, 0, row, width, rows);
    if (route->first(in, band) != 0 || route->second(band, out) != 0) return false;
  }
  return true;
}
