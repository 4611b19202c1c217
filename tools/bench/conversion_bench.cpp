/*
 * Times single pixel conversions and prints each as a row beside two plain memory copies and
 * libyuv's route. A row names a source and a target geometry; the row printer hands both to the
 * measurement, which makes a synthetic source, runs everything once untimed and returns three
 * medians. The printer then divides the converter's and libyuv's times by the sum of the two
 * copies. Two constant tables feed that printer, one where the sizes differ and one where only the
 * pixel layout changes.
 */
#include "tools/bench/conversion_bench.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "stream/frame_conversion.h"
#include "tools/bench/libyuv_route.h"
#include "tools/bench/median_time.h"

std::vector<uint8_t> BenchPicture(const FrameGeometry& geometry) {
  std::vector<uint8_t> bytes(FrameLayoutBytes(geometry));
  // The first term repeats after 256 bytes, and an RGB32 row of 1280 pixels is 5120 bytes, exactly
  // 20 such periods, so it alone would make such rows identical. The shifted term adds one more
  // every 4096 bytes: byte 0 is 0, byte 4096 is 28672 + 1, which truncates to 1.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 12));
  return bytes;
}

// Each timed in a loop of its own, after one untimed run: the copies then
// find their bytes in the cache as often as the conversion does, which
// makes them the hardest measure to stay close to.
ConversionCost MeasureConversion(const FrameGeometry& from, const FrameGeometry& to, int runs) {
  const std::vector<uint8_t> source = BenchPicture(from);
  // The copies write into buffers of their own, so timing them changes neither the source nor the
  // converted output.
  std::vector<uint8_t> sourceCopy(source.size()), out(FrameLayoutBytes(to)), outCopy(out.size());
  // One converter serves the untimed run and the timed ones; a new one for each run would put the
  // growth of its scratch into the result.
  FrameConverter converter;
  auto convert = [&] { converter.Convert(from, source.data(), to, out.data()); };
  auto copyInput = [&] { std::memcpy(sourceCopy.data(), source.data(), source.size()); };
  auto copyOutput = [&] { std::memcpy(outCopy.data(), out.data(), out.size()); };
  // Scratch grown, pages touched.
  convert();
  copyInput();
  copyOutput();
  // A braced list is evaluated from left to right, so the conversion is timed first and the copies
  // after it. The order must match the fields of ConversionCost.
  return {MedianMicroseconds(runs, convert), MedianMicroseconds(runs, copyInput), MedianMicroseconds(runs, copyOutput)};
}

namespace {

// The label is plain text, not derived from the geometries, so a changed size or layout has to be
// changed in both.
struct Row {
  const char* name;
  FrameGeometry from, to;
};

constexpr PixelLayout kYuy2 = PixelLayout::Yuy2, kUyvy = PixelLayout::Uyvy, kNv12 = PixelLayout::Nv12,
                      kRgb32 = PixelLayout::Rgb32;

// The conversions the camera does for the sizes clients ask for most.
const Row kScaledRows[] = {
    {"1920 x 1080 YUY2 -> 1280 x 720 RGB32", {kYuy2, 1920, 1080}, {kRgb32, 1280, 720}},
    {"3840 x 2160 YUY2 -> 1920 x 1080 RGB32", {kYuy2, 3840, 2160}, {kRgb32, 1920, 1080}},
    {"1920 x 1080 YUY2 -> 960 x 540 RGB32", {kYuy2, 1920, 1080}, {kRgb32, 960, 540}},
    {"1280 x 720 UYVY -> 960 x 540 RGB32", {kUyvy, 1280, 720}, {kRgb32, 960, 540}},
    {"1920 x 1080 YUY2 -> 1280 x 720 NV12", {kYuy2, 1920, 1080}, {kNv12, 1280, 720}},
    {"1920 x 1080 YUY2 -> 1280 x 720 YUY2", {kYuy2, 1920, 1080}, {kYuy2, 1280, 720}},
    {"1920 x 1080 YUY2 -> 854 x 480 RGB32", {kYuy2, 1920, 1080}, {kRgb32, 854, 480}},
    {"1920 x 1080 YUY2 -> 854 x 480 YUY2", {kYuy2, 1920, 1080}, {kYuy2, 854, 480}},
    {"1920 x 1080 YUY2 -> 640 x 480 RGB32 (3:1)", {kYuy2, 1920, 1080}, {kRgb32, 640, 480}},
    {"1920 x 1080 YUY2 -> 640 x 480 YUY2 (3:1)", {kYuy2, 1920, 1080}, {kYuy2, 640, 480}},
    {"1920 x 1080 YUY2 -> 640 x 480 NV12 (3:1)", {kYuy2, 1920, 1080}, {kNv12, 640, 480}},
    {"1920 x 1080 YUY2 -> 320 x 240 RGB32 (6:1)", {kYuy2, 1920, 1080}, {kRgb32, 320, 240}},
    {"1920 x 1080 YUY2 -> 320 x 240 YUY2 (6:1)", {kYuy2, 1920, 1080}, {kYuy2, 320, 240}},
    {"1920 x 1080 NV12 -> 854 x 480 RGB32", {kNv12, 1920, 1080}, {kRgb32, 854, 480}},
    {"1920 x 1080 NV12 -> 854 x 480 NV12", {kNv12, 1920, 1080}, {kNv12, 854, 480}},
    {"1920 x 1080 NV12 -> 640 x 480 RGB32 (3:1)", {kNv12, 1920, 1080}, {kRgb32, 640, 480}},
    {"1920 x 1080 NV12 -> 640 x 480 NV12 (3:1)", {kNv12, 1920, 1080}, {kNv12, 640, 480}},
    {"1920 x 1080 NV12 -> 640 x 480 YUY2 (3:1)", {kNv12, 1920, 1080}, {kYuy2, 640, 480}},
    {"1920 x 1080 NV12 -> 320 x 240 RGB32 (6:1)", {kNv12, 1920, 1080}, {kRgb32, 320, 240}},
    {"1280 x 720 YUY2 -> 854 x 480 RGB32", {kYuy2, 1280, 720}, {kRgb32, 854, 480}},
    {"1280 x 720 YUY2 -> 854 x 480 YUY2", {kYuy2, 1280, 720}, {kYuy2, 854, 480}},
    {"1280 x 720 NV12 -> 854 x 480 NV12", {kNv12, 1280, 720}, {kNv12, 854, 480}},
    {"1280 x 720 YUY2 -> 1366 x 768 RGB32 (up)", {kYuy2, 1280, 720}, {kRgb32, 1366, 768}},
    {"1280 x 720 YUY2 -> 1366 x 768 YUY2 (up)", {kYuy2, 1280, 720}, {kYuy2, 1366, 768}},
    {"1280 x 720 NV12 -> 1366 x 768 NV12 (up)", {kNv12, 1280, 720}, {kNv12, 1366, 768}},
    {"1280 x 720 RGB32 -> 640 x 480 YUY2", {kRgb32, 1280, 720}, {kYuy2, 640, 480}},
};

// These are the six ordered pairs of RGB32, YUY2 and NV12. UYVY occurs only as a source in the
// scaled table.
const Row kSameSizeRows[] = {
    {"1920 x 1080 RGB32 -> YUY2", {kRgb32, 1920, 1080}, {kYuy2, 1920, 1080}},
    {"1920 x 1080 RGB32 -> NV12", {kRgb32, 1920, 1080}, {kNv12, 1920, 1080}},
    {"1920 x 1080 NV12 -> RGB32", {kNv12, 1920, 1080}, {kRgb32, 1920, 1080}},
    {"1920 x 1080 YUY2 -> RGB32", {kYuy2, 1920, 1080}, {kRgb32, 1920, 1080}},
    {"1920 x 1080 YUY2 -> NV12", {kYuy2, 1920, 1080}, {kNv12, 1920, 1080}},
    {"1920 x 1080 NV12 -> YUY2", {kNv12, 1920, 1080}, {kYuy2, 1920, 1080}},
};

void PrintRow(const Row& r) {
  const ConversionCost row = MeasureConversion(r.from, r.to, 41);
  // The yardstick for both ratio columns: with copies of 200 us and 100 us, a conversion of 900 us
  // prints 3.00.
  const double copies = row.inputCopy + row.outputCopy;
  const double libyuv = LibyuvRouteMicroseconds(r.from, r.to, 41);
  std::printf("%-44s %10.0f %11.0f %12.0f %8.2f %10.0f %8.2f\n", r.name, row.convert, row.inputCopy, row.outputCopy,
              row.convert / copies, libyuv, libyuv / copies);
}

// The column widths repeat those in PrintRow; change both together or the headings no longer stand
// over their numbers.
void PrintHeader() {
  std::printf("%-44s %10s %11s %12s %8s %10s %8s\n", "", "convert us", "in copy us", "out copy us", "ratio",
              "libyuv us", "ratio");
}

}  // namespace

// One call prints both tables. The goals are text for the reader: nothing here compares a ratio
// with them or fails on a miss.
void PrintScaledConversionRows() {
  std::printf("\nScaled conversion, the converter alone (goal: <= 3 x one copy of the input plus one of the "
              "output); libyuv's route (convert, box-scale, convert) measured in the same run\n");
  PrintHeader();
  for (const Row& row : kScaledRows) PrintRow(row);
  std::printf("\nSame-size conversion (goal: <= 2 x one copy of the input plus one of the output), libyuv's "
              "beside\n");
  PrintHeader();
  for (const Row& row : kSameSizeRows) PrintRow(row);
}
