// Measures the frame path against its physical limit and prints tables:
// FillBuffer's work per sample with a real producer process against one
// copy of the frame, the conversions against one copy of their output, the
// rate and the spread of intervals a real graph receives against the rate
// the type states, the producer's longest wait for its mutex while a 4K
// stream runs, filter creation and format query costs, and the memory of a
// 4K stream. Figures are ratios measured in one run; nothing here passes
// or fails.
#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dshow/com_ptr.h"
#include "dshow/media_type.h"
#include "exchange/capture_flag.h"
#include "stream/frame_delivery.h"
#include "stream/placeholder_frame.h"
#include "tests/support/camera_filter.h"
#include "tools/bench/frame_lock_bench.h"
#include "tools/bench/median_time.h"
#include "tests/support/capture_graph.h"
#include "tests/support/process_memory.h"
#include "tests/support/producer_process.h"
#include "sdk/src/frame_region_writer.h"
#include "tools/bench/conversion_bench.h"
#include "tools/bench/creation_bench.h"
#include "tools/bench/effect_bench.h"
#include "tools/bench/mfsource_bench.h"
#include "tools/bench/producer_app_bench.h"
#include "tools/bench/stream_cost_bench.h"
#include "win32/named_mutex_lock.h"
#include "win32/unique_handle.h"

using dshow::ComPtr;
using Clock = std::chrono::steady_clock;

namespace {

struct Size {
  const char* name;
  const char* format;
  int width, height;
  size_t bytes;
  PixelLayout layout;
  SampleFormat Format() const { return {{layout, width, height}, bytes}; }
};
const Size kSizes[] = {
    {"640 x 480 YUY2", "yuy2", 640, 480, 640 * 480 * 2, PixelLayout::Yuy2},
    {"1280 x 720 RGB32", "rgb32", 1280, 720, 1280 * 720 * 4, PixelLayout::Rgb32},
    {"1920 x 1080 RGB32", "rgb32", 1920, 1080, 1920 * 1080 * 4, PixelLayout::Rgb32},
    {"1920 x 1080 NV12", "nv12", 1920, 1080, 1920 * 1080 * 3 / 2, PixelLayout::Nv12},
    {"3840 x 2160 RGB32", "rgb32", 3840, 2160, 3840 * 2160 * 4, PixelLayout::Rgb32},
};

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Options for a producer that writes a moving picture at 60 frames a second.
std::wstring ProducerOptions(const Size& size) {
  return L"--pattern gradient --fps 60 --format " + std::wstring(size.format, size.format + strlen(size.format)) +
         L" --width " + std::to_wstring(size.width) + L" --height " + std::to_wstring(size.height);
}

class SampleSource {
 public:
  explicit SampleSource(long bytes) {
    CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator_.PutVoid());
    ALLOCATOR_PROPERTIES request = {1, bytes, 1, 0}, actual;
    allocator_->SetProperties(&request, &actual);
    allocator_->Commit();
  }
  ~SampleSource() { allocator_->Decommit(); }
  ComPtr<IMediaSample> Next() {
    ComPtr<IMediaSample> sample;
    allocator_->GetBuffer(sample.Put(), nullptr, nullptr, 0);
    return sample;
  }

 private:
  ComPtr<IMemAllocator> allocator_;
};

// FillBuffer's work for one sample of `format`, without its pacing wait.
double FillWork(const SampleFormat& format, int runs) {
  SampleSource samples(long(format.imageSize));
  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  ComPtr<IMediaSample> sample = samples.Next();
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const size_t capacity = size_t(sample->GetSize());
  delivery.Fill(data, capacity, format);  // first touch of the buffers
  return MedianMicroseconds(runs, [&] { delivery.Fill(data, capacity, format); });
}

struct Delivery {
  double rate = 0;  // samples a second
  double medianMs = 0, p99Ms = 0;
};

// What a real graph receives from the camera, with a sink that spends
// `clientMs` on each sample.
Delivery MeasureDelivery(DWORD milliseconds, DWORD clientMs) {
  ComPtr<IBaseFilter> camera = CreateCameraFilter();
  CaptureGraph graph(camera.Get(), false);
  if (graph.result() != S_OK) return {};
  graph.SetSampleDelay(clientMs);
  graph.control()->Run();
  graph.WaitForSamples(2, 10000);
  graph.Clear();
  const auto start = Clock::now();
  Sleep(milliseconds);
  const std::vector<ObservedSample> samples = graph.Samples();
  const double seconds = Microseconds(Clock::now() - start) / 1e6;
  graph.control()->Stop();
  Delivery result;
  result.rate = samples.size() / seconds;
  std::vector<double> gaps;
  for (size_t i = 1; i < samples.size(); ++i) gaps.push_back(samples[i].arrivalMs - samples[i - 1].arrivalMs);
  std::sort(gaps.begin(), gaps.end());
  if (!gaps.empty()) {
    result.medianMs = gaps[gaps.size() / 2];
    result.p99Ms = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
  }
  return result;
}

// One conversion row: the converter alone, against one copy of its output.
void PrintConversion(const char* name, const FrameGeometry& from, const FrameGeometry& to) {
  const ConversionCost cost = MeasureConversion(from, to, 31);
  std::printf("%-40s %10.0f %12.0f %8.2f %12.0f\n", name, cost.convert, cost.outputCopy,
              cost.convert / cost.outputCopy, cost.inputCopy);
}

// The longest time the producer waits for its own mutex, over `frames`
// writes of a 4K frame at 60 a second, while a client may stream.
double LongestProducerWaitMs(FrameRegionWriter& writer, const std::vector<uint8_t>& frame, int frames) {
  const FrameRegionHeader header{0, 0, 166666, 3840, 2160, int32_t(frame.size()), 1};
  double longest = 0;
  for (int i = 0; i < frames; ++i) {
    const auto start = Clock::now();
    {
      win32::NamedMutexLock lock(kFrameMutexName, kSharedMutexTimeoutMs);
      longest = std::max(longest, Microseconds(Clock::now() - start) / 1000.0);
    }
    writer.Write(header, frame.data(), frame.size());
    Sleep(16);
  }
  return longest;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int producerExit = RunClockProducerIfAsked(argc, argv);
  if (producerExit >= 0) return producerExit;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (argc >= 2 && std::wstring(argv[1]) == L"--frame-lock") {
    // Only the frame-locked path's rows: latency, rate, repeats, cost.
    PrintFrameLockRows();
    CoUninitialize();
    return 0;
  }
  if (argc > 1 && std::wstring(argv[1]) == L"--latency") {  // the frame-locked path's latency alone
    PrintLatencyRows();
    CoUninitialize();
    return 0;
  }
  if (argc > 1 && std::wstring(argv[1]) == L"--stream-cost") {  // the streaming thread's own cost alone
    PrintStreamCostRows();
    CoUninitialize();
    return 0;
  }
  if (argc > 1 && std::wstring(argv[1]) == L"--creation") {  // that row alone, while working on it
    PrintCreationRows();
    CoUninitialize();
    return 0;
  }
  // "bench --effect": the background effect's rows alone.
  if (argc > 1 && std::wstring(argv[1]) == L"--effect") {
    PrintEffectRows();
    CoUninitialize();
    return 0;
  }
  // "bench --conversions": the conversion tables alone.
  if (argc > 1 && std::wstring(argv[1]) == L"--conversions") {
    PrintScaledConversionRows();
    CoUninitialize();
    return 0;
  }
  // "bench --producer-app": the producer application's rows alone.
  if (argc > 1 && std::wstring(argv[1]) == L"--producer-app") {
    PrintProducerAppRows();
    CoUninitialize();
    return 0;
  }
  // The fixed part of a producer frame's cost, apart from the copy: each
  // mutex wait and release is a round trip to the Wine server.
  win32::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  const double mutexPair = MedianMicroseconds(101, [&] {
    WaitForSingleObject(mutex.get(), 1000);
    ReleaseMutex(mutex.get());
  });
  const double flag = MedianMicroseconds(101, [] { RaiseCaptureFlag(); });
  const double fixed = mutexPair + flag;
  std::printf("fixed cost per producer frame: mutex wait + release %.0f us, capture flag raise %.0f us\n\n",
              mutexPair, flag);

  std::printf("matching path: the frame goes straight from the region into the sample (goal: <= 1.2 x one copy "
              "plus the fixed %.0f us)\n",
              fixed);
  std::printf("%-20s %10s %14s %12s %14s %8s\n", "frame", "memcpy us", "fill us (prod)", "(fill-fixed)", "placeholder us",
              "/1xcopy");
  for (const Size& size : kSizes) {
    std::vector<uint8_t> from(size.bytes, 1), to(size.bytes, 2);
    const double copy = MedianMicroseconds(31, [&] { std::memcpy(to.data(), from.data(), size.bytes); });
    double fill = 0;
    {
      ProducerProcess producer(ProducerOptions(size), true);
      fill = FillWork(size.Format(), 31);
    }
    LoadPlaceholderFrame();
    const double placeholder = FillWork(size.Format(), 31);
    std::printf("%-20s %10.0f %14.0f %10.2f x %14.0f %8.2f\n", size.name, copy, fill, (fill - fixed) / copy, placeholder,
                placeholder / copy);
  }

  std::printf("\nconversions, the converter alone (goal: <= 2.5 x one copy of the output at equal size, <= 3 x "
              "scaled)\n");
  std::printf("%-40s %10s %12s %8s %12s\n", "", "convert us", "out copy us", "ratio", "in copy us");
  PrintConversion("1920 x 1080 NV12 -> RGB32", {PixelLayout::Nv12, 1920, 1080}, {PixelLayout::Rgb32, 1920, 1080});
  PrintConversion("1920 x 1080 YUY2 -> 1280 x 720 RGB32", {PixelLayout::Yuy2, 1920, 1080},
                  {PixelLayout::Rgb32, 1280, 720});
  PrintConversion("1280 x 720 RGB32 (placeholder) -> 640 x 480 YUY2", {PixelLayout::Rgb32, 1280, 720},
                  {PixelLayout::Yuy2, 640, 480});
  PrintConversion("1920 x 1080 RGB32 -> YUY2", {PixelLayout::Rgb32, 1920, 1080}, {PixelLayout::Yuy2, 1920, 1080});
  std::printf("(\"in copy\" is what holding the producer's mutex for a snapshot costs; a conversion straight from "
              "the region would hold it for \"convert\" instead)\n");
  PrintScaledConversionRows();
  {
    const SampleFormat yuy2{{PixelLayout::Yuy2, 640, 480}, 614400};
    LoadPlaceholderFrame();
    std::vector<uint8_t> a(614400, 1), b(614400, 2);
    const double copy = MedianMicroseconds(31, [&] { std::memcpy(b.data(), a.data(), a.size()); });
    const double fill = FillWork(yuy2, 31);
    std::printf("placeholder sample in a 640 x 480 YUY2 stream (converted once, then copied): %.0f us = %.2f x one "
                "copy of the output\n",
                fill, fill / copy);
    const SampleFormat scaledTarget{{PixelLayout::Rgb32, 1280, 720}, 3686400};
    ProducerProcess producer(ProducerOptions({"", "yuy2", 1920, 1080, 1920 * 1080 * 2, PixelLayout::Yuy2}), true);
    std::vector<uint8_t> c(3686400, 1), d(3686400, 2);
    const double outCopy = MedianMicroseconds(31, [&] { std::memcpy(d.data(), c.data(), c.size()); });
    const double converted = FillWork(scaledTarget, 31);
    std::printf("producer 1920 x 1080 YUY2 into a 1280 x 720 RGB32 stream, whole fill: %.0f us = %.2f x one copy of "
                "the output (snapshot copy and fixed costs included)\n",
                converted, converted / outCopy);
  }

  std::printf("\ndelivered in a real graph (placeholder, 1280 x 720), against the stated 23.81 a second:\n");
  for (DWORD clientMs : {0u, 15u}) {
    const Delivery delivery = MeasureDelivery(3000, clientMs);
    std::printf("  sink spending %2lu ms a sample: %.2f a second = %.3f of stated; intervals median %.1f ms, 99th "
                "percentile %.1f ms (stated 42.0)\n",
                clientMs, delivery.rate, delivery.rate / (1e7 / 420000.0), delivery.medianMs, delivery.p99Ms);
  }

  {
    FrameRegionWriter writer(28 + 3840 * 2160 * 4);
    std::vector<uint8_t> frame(3840 * 2160 * 4, 7);
    const double idle = LongestProducerWaitMs(writer, frame, 60);
    ComPtr<IBaseFilter> streaming = CreateCameraFilter();  // made while the 4K frame is there
    CaptureGraph graph(streaming.Get(), false);
    graph.control()->Run();
    graph.WaitForSamples(2, 10000);
    const double busy = LongestProducerWaitMs(writer, frame, 120);
    graph.control()->Stop();
    std::printf("\nthe producer's longest wait for its mutex, 4K RGB32 at 60 a second: %.2f ms with no client, "
                "%.2f ms while the camera streams it\n",
                idle, busy);
  }

  const auto firstStart = Clock::now();
  CreateCameraFilter();
  const double first = Microseconds(Clock::now() - firstStart);
  const double later = MedianMicroseconds(21, [] { CreateCameraFilter(); });
  ComPtr<IBaseFilter> camera = CreateCameraFilter();
  ComPtr<IAMStreamConfig> config;
  camera->QueryInterface(IID_IAMStreamConfig, config.PutVoid());
  const double caps = MedianMicroseconds(101, [&] {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS record;
    config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&record));
    dshow::DeleteMediaType(type);
  });
  ComPtr<IPin> pin;
  camera->FindPin(L"1", pin.Put());
  const double mediaType = MedianMicroseconds(101, [&] {
    ComPtr<IEnumMediaTypes> types;
    pin->EnumMediaTypes(types.Put());
    types->Skip(1);
    AM_MEDIA_TYPE* type = nullptr;
    types->Next(1, &type, nullptr);
    dshow::DeleteMediaType(type);
  });
  std::printf("\nfilter creation: first %.0f us, later %.0f us; GetStreamCaps %.0f us; media type by position %.0f us\n",
              first, later, caps, mediaType);

  {
    ProducerProcess producer(ProducerOptions(kSizes[4]), true);
    const size_t before = PrivateBytes();
    ComPtr<IBaseFilter> streaming = CreateCameraFilter();
    CaptureGraph graph(streaming.Get(), false);
    graph.control()->Run();
    size_t peak = 0;
    for (int i = 0; i < 30; ++i, Sleep(50)) peak = std::max(peak, PrivateBytes());
    graph.control()->Stop();
    const double frameMb = kSizes[4].bytes / 1048576.0;
    std::printf("streaming 4K RGB32: private bytes %.1f MB before, peak %.1f MB (+%.1f MB = %.1f frames of %.1f MB)\n",
                before / 1048576.0, peak / 1048576.0, (peak - before) / 1048576.0, (peak - before) / 1048576.0 / frameMb,
                frameMb);
  }
  PrintCreationRows();
  PrintFrameLockRows();
  PrintStreamCostRows();
  PrintMediaSourceRows();
  PrintProducerAppRows();
  PrintEffectRows();
  CoUninitialize();
  return 0;
}
