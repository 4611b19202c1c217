// Measures the frame path against its physical limit and prints a table:
// copy cost of a frame, FillBuffer's work per sample with a real producer
// process, the placeholder sample, the rate a real graph receives, filter
// creation and format query costs, and the memory of a 4K stream.
// Figures are ratios measured in one run; nothing here passes or fails.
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
#include "tests/support/capture_graph.h"
#include "tests/support/process_memory.h"
#include "tests/support/producer_process.h"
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

template <typename Work>
double MedianMicroseconds(int runs, Work work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(Microseconds(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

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
  REFERENCE_TIME streamTime = 0;
  ComPtr<IMediaSample> sample = samples.Next();
  delivery.Fill(sample.Get(), format, 420000, streamTime);  // first touch of the buffers
  return MedianMicroseconds(runs, [&] { delivery.Fill(sample.Get(), format, 420000, streamTime); });
}

double DeliveredRate(DWORD milliseconds) {
  ComPtr<IBaseFilter> camera = CreateCameraFilter();
  CaptureGraph graph(camera.Get(), false);
  if (graph.result() != S_OK) return 0;
  graph.control()->Run();
  graph.WaitForSamples(2, 10000);
  graph.Clear();
  const auto start = Clock::now();
  Sleep(milliseconds);
  const size_t count = graph.Samples().size();
  const double seconds = Microseconds(Clock::now() - start) / 1e6;
  graph.control()->Stop();
  return count / seconds;
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::printf("%-20s %10s %14s %8s %14s %8s\n", "frame", "memcpy us", "fill us (prod)", "/2xcopy", "placeholder us",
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
    const double placeholderCopy =
        MedianMicroseconds(31, [&] { std::memcpy(to.data(), from.data(), std::min<size_t>(size.bytes, 3686400)); });
    std::printf("%-20s %10.0f %14.0f %8.2f %14.0f %8.2f\n", size.name, copy, fill, fill / (2 * copy), placeholder,
                placeholder / placeholderCopy);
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
  // The fixed part of a producer frame's cost, apart from the two copies:
  // each mutex wait and release is a round trip to the Wine server.
  win32::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  const double mutexPair = MedianMicroseconds(101, [&] {
    WaitForSingleObject(mutex.get(), 1000);
    ReleaseMutex(mutex.get());
  });
  const double flag = MedianMicroseconds(101, [] { RaiseCaptureFlag(); });
  std::printf("\nfixed cost per producer frame: mutex wait + release %.0f us (one for the frame), capture flag raise "
              "%.0f us\n",
              mutexPair, flag);
  std::printf("filter creation: first %.0f us, later %.0f us; GetStreamCaps %.0f us; media type by position %.0f us\n",
              first, later, caps, mediaType);

  const double placeholderWork = FillWork(kSizes[1].Format(), 31) / 1000.0;
  const double rate = DeliveredRate(3000);
  const double bound = 1000.0 / (30.0 + placeholderWork);
  std::printf("delivered in a real graph (placeholder, 1280 x 720): %.1f frames a second = %.0f %% of the pace bound "
              "%.1f\n",
              rate, 100.0 * rate / bound, bound);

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
  CoUninitialize();
  return 0;
}
