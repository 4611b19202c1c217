#include "tools/bench/conversion_bench.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "stream/frame_conversion.h"
#include "tools/bench/median_time.h"

namespace {

// A frame whose bytes change along and across rows, so that no routine
// meets a flat picture.
std::vector<uint8_t> PictureBytes(const FrameGeometry& geometry) {
  std::vector<uint8_t> bytes(FrameLayoutBytes(geometry));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 12));
  return bytes;
}

}  // namespace

// Each timed in a loop of its own, after one untimed run: the copies then
// find their bytes in the cache as often as the conversion does, which
// makes them the hardest measure to stay close to.
ConversionCost MeasureConversion(const FrameGeometry& from, const FrameGeometry& to, int runs) {
  const std::vector<uint8_t> source = PictureBytes(from);
  std::vector<uint8_t> sourceCopy(source.size()), out(FrameLayoutBytes(to)), outCopy(out.size());
  FrameConverter converter;
  auto convert = [&] { converter.Convert(from, source.data(), to, out.data()); };
  auto copyInput = [&] { std::memcpy(sourceCopy.data(), source.data(), source.size()); };
  auto copyOutput = [&] { std::memcpy(outCopy.data(), out.data(), out.size()); };
  // Scratch grown, pages touched.
  convert();
  copyInput();
  copyOutput();
  return {MedianMicroseconds(runs, convert), MedianMicroseconds(runs, copyInput), MedianMicroseconds(runs, copyOutput)};
}

namespace {

// What the converter did for a packed 4:2:2 source before it had its own
// box, and still does at every other ratio: libyuv's conversion into
// 32-bit RGB at the source's size, then libyuv's box scaling (bilinear
// below half the size) into the target. Microseconds, scratch grown.
double MeasureLibyuvRoute(const FrameGeometry& from, const FrameGeometry& to, int runs) {
  const std::vector<uint8_t> source = PictureBytes(from);
  const int sw = from.width, sh = from.height, w = to.width, h = std::abs(to.height);
  std::vector<uint8_t> full(size_t(sw) * sh * 4), out(size_t(w) * h * 4);
  const auto toArgb = from.layout == PixelLayout::Yuy2 ? libyuv::YUY2ToARGB : libyuv::UYVYToARGB;
  auto convert = [&] {
    toArgb(source.data(), sw * 2, full.data(), sw * 4, sw, sh);
    libyuv::ARGBScale(full.data(), sw * 4, sw, sh, out.data(), w * 4, w, h, libyuv::kFilterBox);
  };
  convert();
  return MedianMicroseconds(runs, convert);
}

void PrintRow(const char* name, const FrameGeometry& from, const FrameGeometry& to) {
  const ConversionCost row = MeasureConversion(from, to, 41);
  const double copies = row.inputCopy + row.outputCopy;
  const bool packedIntoRgb32 = !IsRgb(from.layout) && to.layout == PixelLayout::Rgb32;
  const double libyuv = packedIntoRgb32 ? MeasureLibyuvRoute(from, to, 41) : 0;
  std::printf("%-40s %10.0f %11.0f %12.0f %8.2f", name, row.convert, row.inputCopy, row.outputCopy,
              row.convert / copies);
  if (packedIntoRgb32) std::printf(" %10.0f %8.2f", libyuv, libyuv / copies);
  std::printf("\n");
}

}  // namespace

void PrintScaledConversionRows() {
  std::printf("\nScaled conversion, the converter alone (goal: <= 3 x one copy of the input plus one of the "
              "output); libyuv's route (convert, then box-scale) measured in the same run\n");
  std::printf("%-40s %10s %11s %12s %8s %10s %8s\n", "", "convert us", "in copy us", "out copy us", "ratio",
              "libyuv us", "ratio");
  PrintRow("1920 x 1080 YUY2 -> 1280 x 720 RGB32", {PixelLayout::Yuy2, 1920, 1080}, {PixelLayout::Rgb32, 1280, 720});
  PrintRow("3840 x 2160 YUY2 -> 1920 x 1080 RGB32", {PixelLayout::Yuy2, 3840, 2160},
           {PixelLayout::Rgb32, 1920, 1080});
  PrintRow("1920 x 1080 YUY2 -> 960 x 540 RGB32", {PixelLayout::Yuy2, 1920, 1080}, {PixelLayout::Rgb32, 960, 540});
  PrintRow("1280 x 720 UYVY -> 960 x 540 RGB32", {PixelLayout::Uyvy, 1280, 720}, {PixelLayout::Rgb32, 960, 540});
  PrintRow("1920 x 1080 YUY2 -> 1280 x 720 NV12", {PixelLayout::Yuy2, 1920, 1080}, {PixelLayout::Nv12, 1280, 720});
  PrintRow("1920 x 1080 YUY2 -> 1280 x 720 YUY2", {PixelLayout::Yuy2, 1920, 1080}, {PixelLayout::Yuy2, 1280, 720});
  PrintRow("1920 x 1080 RGB32 -> YUY2", {PixelLayout::Rgb32, 1920, 1080}, {PixelLayout::Yuy2, 1920, 1080});
}
