#include "tools/bench/conversion_bench.h"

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

void PrintRow(const char* name, const FrameGeometry& from, const FrameGeometry& to) {
  const ConversionCost row = MeasureConversion(from, to, 41);
  std::printf("%-40s %10.0f %11.0f %12.0f %8.2f\n", name, row.convert, row.inputCopy, row.outputCopy,
              row.convert / (row.inputCopy + row.outputCopy));
}

}  // namespace

void PrintScaledConversionRows() {
  std::printf("\nScaled conversion, the converter alone (goal: <= 3 x one copy of the input plus one of the "
              "output)\n");
  std::printf("%-40s %10s %11s %12s %8s\n", "", "convert us", "in copy us", "out copy us", "ratio");
  PrintRow("1920 x 1080 YUY2 -> 1280 x 720 RGB32", {PixelLayout::Yuy2, 1920, 1080}, {PixelLayout::Rgb32, 1280, 720});
  PrintRow("1920 x 1080 RGB32 -> YUY2", {PixelLayout::Rgb32, 1920, 1080}, {PixelLayout::Yuy2, 1920, 1080});
}
