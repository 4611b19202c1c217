#include "tools/bench/frame_lock_bench.h"

#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dshow/com_ptr.h"
#include "dshow/media_type.h"
#include "exchange/frame_counter.h"
#include "sdk/src/frame_region_writer.h"
#include "stream/frame_delivery.h"
#include "stream/frame_pacer.h"
#include "tests/support/camera_filter.h"
#include "tests/support/capture_graph.h"
#include "tests/support/producer_process.h"
#include "tools/bench/median_time.h"
#include "win32/mapped_view.h"
#include "win32/named_mutex_lock.h"
#include "win32/unique_handle.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
constexpr int64_t kProducerInterval = 333333;  // 30 a second

// When the clock producer began each frame (the stamp in its first bytes)
// and when its write was done (the mutex released, the event set), for the
// latency's split into the producer's own write and the rest.
constexpr wchar_t kStampRingName[] = L"QuorviaBenchWriteStamps";
constexpr size_t kStampSlots = 256;
struct StampRing {
  int64_t sent[kStampSlots];
  int64_t written[kStampSlots];
};

class StampRingView {
 public:
  StampRingView()
      : mapping_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(StampRing),
                                    kStampRingName)),
        view_(mapping_.get(), FILE_MAP_ALL_ACCESS) {}
  StampRing* ring() { return reinterpret_cast<StampRing*>(view_.data()); }

 private:
  win32::UniqueHandle mapping_;
  win32::MappedView view_;
};

// The producer: a 1080p RGB32 frame 30 times a second, each carrying the
// performance counter at its send in its first eight bytes. A silent one
// numbers its frames and sets no wake event (they are optional).
int RunClockProducer(bool numbered, bool silent = false) {
  // A numbering producer owns the camera's producer lock while it sends.
  const win32::NamedMutexLock producerLock(kProducerLockName, 0);
  FrameRegionWriter writer(DWORD(28 + kFrameBytes));
  if (!writer.ok()) return 1;
  std::vector<uint8_t> frame(kFrameBytes, 0x40);
  FramePacer pacer;
  uint32_t counter = 0;
  const FrameRegionHeader header{0, 0, int32_t(kProducerInterval), kWidth, kHeight, int32_t(kFrameBytes), 1};
  StampRingView stamps;
  for (size_t frameIndex = 0;; ++frameIndex) {
    pacer.WaitForNextFill(kProducerInterval);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    std::memcpy(frame.data(), &now.QuadPart, sizeof now.QuadPart);
    if (silent) {
      FrameRegionHeader numberedHeader = header;
      counter = NextFrameCounter(counter);
      numberedHeader.frameCounter = int32_t(counter);
      numberedHeader.numberingTag = kFrameNumberingTag;
      writer.Write(numberedHeader, frame.data(), frame.size());
    } else if (numbered) {
      writer.WriteNumbered(header, frame.data(), frame.size());
    } else {
      writer.Write(header, frame.data(), frame.size());
    }
    if (StampRing* ring = stamps.ring()) {
      LARGE_INTEGER written;
      QueryPerformanceCounter(&written);
      const size_t slot = frameIndex % kStampSlots;
      ring->sent[slot] = now.QuadPart;
      ring->written[slot] = written.QuadPart;
    }
  }
}

// This executable again, as the clock producer; ended with the object.
class ClockProducer {
 public:
  explicit ClockProducer(bool numbered)
      : process_(L"\"" + SelfPath() + L"\" --clock-producer " + (numbered ? L"numbered" : L"unnumbered")) {
    Sleep(500);  // its region and first frames are there
  }

 private:
  static std::wstring SelfPath() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return self;
  }
  ChildProcess process_;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(fraction * values.size()))];
}

struct Streamed {
  std::vector<double> latenciesMs;
  std::vector<double> writesMs;  // of the same frames: the producer's own write, from its stamp to its end
  double samplesPerSecond = 0;
  double statedPerSecond = 0;
};

// `clients` cameras in graphs of their own, each streaming for `seconds`;
// `interval` 0 keeps the type each camera offers first.
Streamed StreamClients(int clients, double seconds, REFERENCE_TIME interval) {
  std::vector<dshow::ComPtr<IBaseFilter>> cameras;
  std::vector<std::unique_ptr<CaptureGraph>> graphs;
  REFERENCE_TIME stated = 0;
  for (int i = 0; i < clients; ++i) {
    cameras.push_back(CreateCameraFilter());
    dshow::ComPtr<IAMStreamConfig> config;
    cameras.back()->QueryInterface(IID_IAMStreamConfig, config.PutVoid());
    AM_MEDIA_TYPE* type = nullptr;
    config->GetFormat(&type);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    if (interval != 0) {
      info->AvgTimePerFrame = interval;
      config->SetFormat(type);
    }
    stated = info->AvgTimePerFrame > 0 ? info->AvgTimePerFrame : 420000;
    dshow::DeleteMediaType(type);
    graphs.push_back(std::make_unique<CaptureGraph>(cameras.back().Get(), false));
  }
  for (auto& graph : graphs) graph->control()->Run();
  for (auto& graph : graphs) graph->WaitForSamples(3, 10000);
  for (auto& graph : graphs) graph->Clear();
  Sleep(DWORD(seconds * 1000));
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  Streamed result;
  size_t samples = 0;
  StampRingView stamps;
  std::vector<StampRing> copy(1);
  if (stamps.ring() != nullptr) std::memcpy(copy.data(), stamps.ring(), sizeof(StampRing));
  const double msPerCount = 1000.0 / double(frequency.QuadPart);
  for (auto& graph : graphs) {
    const std::vector<ObservedSample> seen = graph->Samples();
    samples += seen.size();
    for (const ObservedSample& sample : seen) {
      const int64_t sent = int64_t(sample.leadingBytes);
      if (sent <= 0 || sent > sample.arrivalCounter) continue;  // the notice, or not a stamped frame
      result.latenciesMs.push_back(double(sample.arrivalCounter - sent) * msPerCount);
      for (size_t slot = 0; slot < kStampSlots; ++slot) {
        if (copy[0].sent[slot] == sent) result.writesMs.push_back(double(copy[0].written[slot] - sent) * msPerCount);
      }
    }
  }
  for (auto& graph : graphs) graph->control()->Stop();
  result.samplesPerSecond = samples / (seconds * clients);
  result.statedPerSecond = 1e7 / double(stated);
  return result;
}

void PrintLatency(const char* name, const Streamed& streamed) {
  std::printf("%-44s %8.1f %8.1f %10.1f %8.2f %8.1f %8.1f\n", name, Percentile(streamed.latenciesMs, 0.5),
              Percentile(streamed.latenciesMs, 0.99), streamed.samplesPerSecond,
              streamed.samplesPerSecond / streamed.statedPerSecond, Percentile(streamed.writesMs, 0.5),
              Percentile(streamed.writesMs, 0.99));
}

void PrintLatencyHeader() {
  std::printf("%-44s %8s %8s %10s %8s %8s %8s\n", "", "median", "p99 ms", "samples/s", "/stated", "write", "w p99");
}

// A sample that repeats a numbered frame the stream has converted already,
// against one copy of the output: the producer slower than the client.
void PrintRepeatedConversion() {
  const win32::NamedMutexLock producerLock(kProducerLockName, 0);
  FrameRegionWriter writer(DWORD(28 + 1920 * 1080 * 2));
  std::vector<uint8_t> frame(size_t(1920) * 1080 * 2, 0x80);
  writer.WriteNumbered({0, 0, 333333, 1920, 1080, int32_t(frame.size()), 0}, frame.data(), frame.size());
  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  const SampleFormat target{{PixelLayout::Rgb32, 1280, 720}, 1280 * 720 * 4};
  std::vector<uint8_t> out(target.imageSize), other(target.imageSize);
  const double first = MedianMicroseconds(1, [&] { delivery.Fill(out.data(), out.size(), target); });
  const double repeat = MedianMicroseconds(31, [&] { delivery.Fill(out.data(), out.size(), target); });
  const double copy = MedianMicroseconds(31, [&] { std::memcpy(other.data(), out.data(), out.size()); });
  std::printf("\nconversion once per producer frame: 1080p YUY2 -> 720p RGB32, producer slower than the client\n");
  std::printf("  first fill (reads and converts) %.0f us; each repeat %.0f us = %.2f x one copy of the output (%.0f us)\n",
              first, repeat, repeat / copy, copy);
}

// The streaming thread's CPU time per sample with a matching producer
// (1080p RGB32, producer and type alike, 30 a second), against one copy of
// the frame at the same cadence, beside what a visit to the producer's
// mutex costs (a round trip to the Wine server each way), which such a
// frame no longer needs.
void PrintMatchingCost() {
  constexpr double kSeconds = 6.0;
  double cpuPerSampleUs = 0;
  size_t samples = 0;
  {
    ClockProducer producer(true);
    dshow::ComPtr<IBaseFilter> camera = CreateCameraFilter();
    CaptureGraph graph(camera.Get(), false);
    graph.RecordThreadTimes();
    graph.control()->Run();
    graph.WaitForSamples(3, 10000);
    graph.Clear();
    Sleep(DWORD(kSeconds * 1000));
    const std::vector<ObservedSample> seen = graph.Samples();
    graph.control()->Stop();
    samples = seen.size();
    if (seen.size() >= 2) {
      cpuPerSampleUs = double(seen.back().threadCpu - seen.front().threadCpu) / 10.0 / double(seen.size() - 1);
    }
  }
  std::vector<uint8_t> from(kFrameBytes, 1), to(kFrameBytes, 2);
  // A copy as the stream makes it: one every 33 ms, its caches cold.
  std::vector<double> copies;
  for (int i = 0; i < 15; ++i) {
    Sleep(33);
    copies.push_back(MedianMicroseconds(1, [&] { std::memcpy(to.data(), from.data(), kFrameBytes); }));
  }
  const double copy = Percentile(copies, 0.5);
  const double warmCopy = MedianMicroseconds(15, [&] { std::memcpy(to.data(), from.data(), kFrameBytes); });
  win32::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  const double mutexVisit = MedianMicroseconds(101, [&] {
    WaitForSingleObject(mutex.get(), 1000);
    ReleaseMutex(mutex.get());
  });
  // What recording the thread's times costs each sample, which is the
  // measurement's and not the stream's.
  const double probe = MedianMicroseconds(101, [] {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  });
  cpuPerSampleUs -= probe;
  const double ours = cpuPerSampleUs - copy;
  std::printf("\nmatching path, the streaming thread's CPU per sample: 1080p RGB32 from a producer process at 30 a "
              "second, producer and type alike (goal: <= 1.2 copies plus under 100 us)\n");
  std::printf("  %.0f us a sample over %u samples (less %.0f us for reading the thread's times) = %.2f x one copy "
              "at the stream's cadence (%.0f us; warm %.0f us)\n",
              cpuPerSampleUs, unsigned(samples), probe, cpuPerSampleUs / copy, copy, warmCopy);
  std::printf("  beyond one copy %.0f us (the wait for the wake event, stamps, the capture flag, the graph's delivery; "
              "GetThreadTimes counts in the scheduler's ticks); a visit to the producer's mutex, which a frame its "
              "wake event said was whole no longer needs, would cost %.0f us more\n",
              ours, mutexVisit);
}

}  // namespace

int RunClockProducerIfAsked(int argc, wchar_t** argv) {
  if (argc < 3 || std::wstring(argv[1]) != L"--clock-producer") return -1;
  const std::wstring kind = argv[2];
  return RunClockProducer(kind != L"unnumbered", kind == L"silent");
}

namespace {

constexpr double kLatencySeconds = 4.0;

void PrintLatencyTitle() {
  std::printf("\nlatency, producer send to sample arrival: 1080p RGB32 from a producer process at 30 a second "
              "(goal with a counter: median <= 3 ms, p99 <= 6 ms)\n");
  PrintLatencyHeader();
}

// With a numbering producer running: one client, then four.
void PrintCounterLatencyRows() {
  PrintLatency("with a counter, 1 client at the stated rate", StreamClients(1, kLatencySeconds, kProducerInterval));
  PrintLatency("with a counter, 4 clients at the stated rate", StreamClients(4, kLatencySeconds, kProducerInterval));
  std::printf("  (write: of the same frames, the producer's own part, from its stamp to its write done, the mutex "
              "released and the event set)\n");
}

}  // namespace

void PrintFrameLockRows() {
  PrintLatencyTitle();
  {
    ClockProducer producer(false);
    PrintLatency("without a counter, at the stated rate", StreamClients(1, kLatencySeconds, kProducerInterval));
  }
  {
    ClockProducer producer(true);
    PrintCounterLatencyRows();
    std::printf("\nrate, delivered against stated, with the producer at 30 a second\n");
    PrintLatency("the type the camera offers first", StreamClients(1, kLatencySeconds, 0));
    PrintLatency("a client's own 15 a second (SetFormat)", StreamClients(1, kLatencySeconds, 666667));
  }
  PrintRepeatedConversion();
  PrintMatchingCost();
}

void PrintLatencyRows() {
  PrintLatencyTitle();
  ClockProducer producer(true);
  PrintCounterLatencyRows();
}
