#include "tools/bench/mfsource_bench.h"

#include <mfapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "exchange/frame_counter.h"
#include "exchange/frame_region_reader.h"
#include "mfsource/global_frame_region.h"
#include "mfsource/media_sample.h"
#include "mfsource/sample_buffer_pool.h"
#include "sdk/src/global_region_mirror.h"
#include "stream/frame_delivery.h"
#include "stream/frame_pacer.h"
#include "tests/support/producer_process.h"
#include "tools/bench/median_time.h"

namespace {

struct Row {
  const char* name;
  const wchar_t* format;
  CameraMode mode;
};
const Row kRows[] = {
    {"640 x 480 YUY2", L"yuy2", {PixelLayout::Yuy2, 640, 480, 166667}},
    {"1920 x 1080 NV12", L"nv12", {PixelLayout::Nv12, 1920, 1080, 166667}},
    {"1920 x 1080 RGB32", L"rgb32", {PixelLayout::Rgb32, 1920, 1080, 166667}},
};

void PrintSampleRows() {
  std::printf("\nMedia Foundation source, one sample's work beside the DirectShow pin's fill (producer at 60 a "
              "second, matching type):\n");
  std::printf("%-20s %14s %18s %8s %18s %8s\n", "frame", "pin fill us", "source sample us", "ratio",
              "new buffer each us", "ratio");
  for (const Row& row : kRows) {
    const SampleFormat format = SampleFormatOf(row.mode);
    // A bottom-up RGB producer frame goes into Media Foundation's top-down
    // rows; the pin's fill takes the producer's own orientation.
    const SampleFormat pinFormat{{row.mode.layout, row.mode.width, row.mode.height}, format.imageSize};
    ProducerProcess producer(L"--pattern gradient --fps 60 --format " + std::wstring(row.format) + L" --width " +
                                 std::to_wstring(row.mode.width) + L" --height " + std::to_wstring(row.mode.height),
                             true);
    FrameRegionReader reader;
    FrameDelivery delivery(reader);
    std::vector<uint8_t> buffer(format.imageSize);
    delivery.Fill(buffer.data(), buffer.size(), pinFormat);
    const double pin = MedianMicroseconds(31, [&] { delivery.Fill(buffer.data(), buffer.size(), pinFormat); });
    auto fill = [&](uint8_t* data, size_t capacity) {
      FrameStream::Sample filled;
      filled.length = delivery.Fill(data, capacity, format).length;
      filled.deliver = true;
      filled.scheduledAt = MonotonicNow();
      filled.duration = row.mode.interval;
      return filled;
    };
    // The client lets go of each sample before the next, as a reader does.
    mfsource::SampleBufferPool pool;
    const double pooled = MedianMicroseconds(31, [&] {
      dshow::ComPtr<IMFSample> sample;
      mfsource::MakeMediaSample(
          row.mode, [&](dshow::ComPtr<IMFMediaBuffer>& made) { return pool.Take(row.mode, made); }, fill, false,
          sample);
    });
    const double fresh = MedianMicroseconds(31, [&] {
      dshow::ComPtr<IMFSample> sample;
      mfsource::MakeMediaSample(
          row.mode,
          [&](dshow::ComPtr<IMFMediaBuffer>& made) { return mfsource::CreateSampleBuffer(row.mode, made); },
          fill, false, sample);
    });
    std::printf("%-20s %14.0f %18.0f %8.2f %18.0f %8.2f\n", row.name, pin, pooled, pooled / pin, fresh, fresh / pin);
  }
  std::printf("(an RGB source sample also turns the producer's bottom-up rows top-down, as Media Foundation "
              "stores RGB)\n");
}

void PrintMirrorRows() {
  std::vector<uint8_t> frame(1920 * 1080 * 2, 5);
  FrameRegionHeader header{0, kFrameNumberingTag, 333333, 1920, 1080, int32_t(frame.size()), int32_t(PixelLayout::Yuy2)};
  uint32_t counter = 0;
  auto send = [&](GlobalRegionMirror& mirror) {
    counter = NextFrameCounter(counter);
    header.frameCounter = int32_t(counter);
    mirror.Write(header, frame.data(), frame.size());
  };
  GlobalRegionMirror idle;
  const double withoutSource = MedianMicroseconds(1001, [&] { send(idle); });
  GlobalFrameRegion region;
  GlobalRegionMirror mirror;
  send(mirror);
  const double withSource = MedianMicroseconds(101, [&] {
    region.MarkRead();
    send(mirror);
  });
  std::printf("\nthe producer's copy into the global region, 1080p YUY2 frame: %.3f us a frame with no Media "
              "Foundation source, %.0f us while one reads (%s)\n",
              withoutSource, withSource, mirror.attached() ? "attached" : "not attached");
}

}  // namespace

void PrintMediaSourceRows() {
  if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_FULL))) {
    std::printf("\nMedia Foundation did not start: no source rows\n");
    return;
  }
  PrintSampleRows();
  PrintMirrorRows();
  MFShutdown();
}
