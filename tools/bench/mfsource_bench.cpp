/*
 * Prints what the Media Foundation route costs: a whole sample beside a bare fill of the same
 * frame, the buffers a pool makes for a client that holds on to samples, and the producer's copy
 * into the global region with and without a reader. Several columns are not timed directly but are
 * sums or differences of medians, so they are estimates. The sections share no state, but all of
 * them run between the startup and shutdown of Media Foundation.
 */
#include "tools/bench/mfsource_bench.h"

#include <mfapi.h>

#include <algorithm>
#include <cstdio>
#include <deque>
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

// The format word goes to the producer's command line and the mode to the consumer. Both must name
// the same layout, or the row would time a conversion instead of the matching path.
struct Row {
  const char* name;
  const wchar_t* format;
  CameraMode mode;
};
// The last number is the frame interval in units of 100 ns: 10,000,000 / 60 gives 166667, the rate
// the producer is started with.
const Row kRows[] = {
    {"640 x 480 YUY2", L"yuy2", {PixelLayout::Yuy2, 640, 480, 166667}},
    {"1920 x 1080 NV12", L"nv12", {PixelLayout::Nv12, 1920, 1080, 166667}},
    {"1920 x 1080 RGB32", L"rgb32", {PixelLayout::Rgb32, 1920, 1080, 166667}},
};

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty; 61
// times give the element at index 30.
double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A sample's work as the stream does it, split into Media Foundation's part
// (a buffer from the pool, its lock, the sample and its attributes, all
// Wine's code here) and ours (the fill into the locked buffer).
void PrintSampleRows() {
  std::printf("\nMedia Foundation source, one sample's work beside the DirectShow pin's fill (producer at 60 a "
              "second, matching type), one run:\n");
  std::printf("%-18s %9s %11s %7s %13s %12s %9s %11s\n", "frame", "pin us", "sample us", "ratio",
              "Wine's part us", "our fill us", "new buf us", "top-down us");
  for (const Row& row : kRows) {
    const SampleFormat format = SampleFormatOf(row.mode);
    // Lives for one pass of the loop, so all the figures of a row are taken against the same
    // producer.
    ProducerProcess producer(L"--pattern gradient --fps 60 --format " + std::wstring(row.format) + L" --width " +
                                 std::to_wstring(row.mode.width) + L" --height " + std::to_wstring(row.mode.height),
                             true);
    FrameRegionReader reader;
    FrameDelivery delivery(reader);
    std::vector<uint8_t> buffer(format.imageSize);
    // An untimed fill, so that the first touch of the buffer stays out of the figures.
    delivery.Fill(buffer.data(), buffer.size(), format);
    // Wraps a byte count in the result the sample maker expects from a fill, always marked for
    // delivery.
    auto filledAs = [&](size_t length) {
      FrameStream::Sample filled;
      filled.length = length;
      filled.deliver = true;
      filled.scheduledAt = MonotonicNow();
      filled.duration = row.mode.interval;
      return filled;
    };
    auto fill = [&](uint8_t* data, size_t capacity) { return filledAs(delivery.Fill(data, capacity, format).length); };
    // Claims a full frame without writing a byte, so timing a sample made with it leaves
    // everything but the fill.
    auto nothing = [&](uint8_t*, size_t) { return filledAs(format.imageSize); };
    // The client lets go of each sample before the next, as a reader does.
    mfsource::SampleBufferPool pool;
    auto take = [&](dshow::ComPtr<IMFMediaBuffer>& made) { return pool.Take(row.mode, made); };
    // The pin's fill and the source's sample take turns, so that both see
    // the same load on a shared machine.
    std::vector<double> pins, samples;
    // Each turn times one run of either side, and the medians are taken over the 61 turns
    // afterwards.
    for (int i = 0; i < 61; ++i) {
      pins.push_back(MedianMicroseconds(1, [&] { delivery.Fill(buffer.data(), buffer.size(), format); }));
      samples.push_back(MedianMicroseconds(1, [&] {
        // Declared inside the timed work, so letting go of the sample is part of its cost and
        // happens before the next take.
        dshow::ComPtr<IMFSample> made;
        mfsource::MakeMediaSample(row.mode, take, fill, false, made);
      }));
    }
    const double pin = Median(pins);
    const double sample = Median(samples);
    const double wine = MedianMicroseconds(31, [&] {
      dshow::ComPtr<IMFSample> made;
      mfsource::MakeMediaSample(row.mode, take, nothing, false, made);
    });
    // The same sample with a newly created buffer instead of one from the pool; the distance from
    // the sample column shows what pooling changes.
    const double fresh = MedianMicroseconds(31, [&] {
      dshow::ComPtr<IMFSample> made;
      mfsource::MakeMediaSample(
          row.mode,
          [&](dshow::ComPtr<IMFMediaBuffer>& created) { return mfsource::CreateSampleBuffer(row.mode, created); },
          fill, false, made);
    });
    // What an RGB sample cost while its type stated top-down rows: the
    // producer's bottom-up frame taken whole, then flipped.
    double topDown = 0;
    if (IsRgb(row.mode.layout)) {
      // A negative height asks for top-down rows; the byte count stays the same.
      const SampleFormat flipped{{row.mode.layout, row.mode.width, -row.mode.height}, format.imageSize};
      delivery.Fill(buffer.data(), buffer.size(), flipped);
      // Only the fill is timed here, so Wine's part is added to make the figure comparable with a
      // whole sample: a 900 us fill and a 100 us part would give 1000.
      topDown = MedianMicroseconds(31, [&] { delivery.Fill(buffer.data(), buffer.size(), flipped); }) + wine;
    }
    // The two medians come from separate loops, so their difference carries the noise of both and
    // can even fall below zero for a very cheap fill.
    std::printf("%-18s %9.0f %11.0f %7.2f %13.0f %12.0f %9.0f ", row.name, pin, sample, sample / pin, wine,
                sample - wine, fresh);
    // Zero means that the layout is not RGB and has no top-down figure.
    if (topDown > 0) {
      std::printf("%6.0f (%.2f x)\n", topDown, topDown / pin);
    } else {
      std::printf("%11s\n", "-");
    }
  }
  std::printf("(ratio: the source's sample over the pin's fill; Wine's part: the same sample with an empty fill; "
              "top-down: the conversion RGB took before its types stated "
              "bottom-up rows)\n");
}

// A client that holds ten samples at once, for 200 samples: the buffers
// the pool made.
void PrintPoolRow() {
  const CameraMode mode{PixelLayout::Rgb32, 1920, 1080, 333333};
  mfsource::SampleBufferPool pool;
  std::deque<dshow::ComPtr<IMFMediaBuffer>> held;
  double slowest = 0;
  for (int i = 0; i < 200; ++i) {
    const double took = MedianMicroseconds(1, [&] {
      dshow::ComPtr<IMFMediaBuffer> buffer;
      pool.Take(mode, buffer);
      // The copy in the queue keeps the buffer in use after the local pointer is gone.
      held.push_back(buffer);
    });
    // Early takes are left out, since the pool is still making its buffers while the client's
    // queue fills.
    if (i > 20) slowest = std::max(slowest, took);
    // Runs after the push, so ten buffers are still held when the next one is taken and eleven are
    // in use for a moment.
    if (held.size() > 10) held.pop_front();
  }
  std::printf("\nbuffer pool, 1080p RGB32, a client holding 10 samples: %llu buffers made for 200 samples; slowest "
              "take after the first 20: %.0f us\n",
              static_cast<unsigned long long>(pool.buffersMade()), slowest);
}

void PrintMirrorRows() {
  std::vector<uint8_t> frame(1920 * 1080 * 2, 5);
  FrameRegionHeader header{0, kFrameNumberingTag, 333333, 1920, 1080, int32_t(frame.size()), int32_t(PixelLayout::Yuy2)};
  uint32_t counter = 0;
  // Moves the counter on before each write, so successive frames carry new numbers. Both mirrors
  // draw on the same counter.
  auto send = [&](GlobalRegionMirror& mirror) {
    counter = NextFrameCounter(counter);
    header.frameCounter = int32_t(counter);
    mirror.Write(header, frame.data(), frame.size());
  };
  // Has to be timed before the region below exists, because this figure stands for a producer with
  // no source present.
  GlobalRegionMirror idle;
  const double withoutSource = MedianMicroseconds(1001, [&] { send(idle); });
  GlobalFrameRegion region;
  GlobalRegionMirror mirror;
  // An untimed first send keeps one-time work out of the median.
  send(mirror);
  const double withSource = MedianMicroseconds(101, [&] {
    // Marks the region as read before every frame, which plays the part of a reading source; its
    // own time is included in the figure.
    region.MarkRead();
    send(mirror);
  });
  std::printf("\nthe producer's copy into the global region, 1080p YUY2 frame: %.3f us a frame with no Media "
              "Foundation source, %.0f us while one reads (%s)\n",
              withoutSource, withSource, mirror.attached() ? "attached" : "not attached");
}

}  // namespace

void PrintMediaSourceRows() {
  // A failed startup must not be paired with a shutdown, hence the early return. The helpers keep
  // their Media Foundation objects in locals, so these are released before MFShutdown.
  if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_FULL))) {
    std::printf("\nMedia Foundation did not start: no source rows\n");
    return;
  }
  PrintSampleRows();
  PrintPoolRow();
  PrintMirrorRows();
  MFShutdown();
}
