#include "tools/bench/stream_cost_bench.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stream/frame_delivery.h"
#include "stream/frame_pacer.h"
#include "stream/frame_stream.h"
#include "stream/streaming_priority.h"
#include "tests/support/busy_cores.h"
#include "tests/support/producer_process.h"
#include "tools/bench/median_time.h"
#include "win32/unique_handle.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;  // the clock producer's frames
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
constexpr int64_t kInterval = 333333;

// What the kernel counts for one thread (Wine's threads are the kernel's
// own): its CPU time from the scheduler's statistics, in nanoseconds, and
// its context switches. Wine opens files in its server, so the thread's
// own /proc entry is found by the name it gives itself, which Wine passes
// on to the kernel.
struct ThreadCounters {
  double cpuUs = 0;
  double voluntary = 0, involuntary = 0;
  int nice = 0;  // the priority the kernel gives the thread: what Wine made of the thread's own
  bool ok = false;
};

std::string FindThreadEntry(const std::string& name) {
  WIN32_FIND_DATAA process;
  HANDLE processes = FindFirstFileA("Z:\\proc\\*", &process);
  if (processes == INVALID_HANDLE_VALUE) return {};
  std::string found;
  do {
    const std::string pid = process.cFileName;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    char comm[64] = {};
    if (FILE* file = std::fopen(("Z:\\proc\\" + pid + "\\comm").c_str(), "r")) {
      if (std::fgets(comm, sizeof comm, file) == nullptr) comm[0] = 0;
      std::fclose(file);
    }
    if (std::strncmp(comm, "bench", 5) != 0) continue;
    const std::string tasks = "Z:\\proc\\" + pid + "\\task\\";
    WIN32_FIND_DATAA task;
    HANDLE threads = FindFirstFileA((tasks + "*").c_str(), &task);
    if (threads == INVALID_HANDLE_VALUE) continue;
    do {
      const std::string tid = task.cFileName;
      if (tid.empty() || tid.find_first_not_of("0123456789") != std::string::npos) continue;
      char taskComm[64] = {};
      if (FILE* file = std::fopen((tasks + tid + "\\comm").c_str(), "r")) {
        if (std::fgets(taskComm, sizeof taskComm, file) == nullptr) taskComm[0] = 0;
        std::fclose(file);
      }
      if (std::strncmp(taskComm, name.c_str(), name.size()) == 0) found = tasks + tid + "\\";
    } while (found.empty() && FindNextFileA(threads, &task));
    FindClose(threads);
  } while (found.empty() && FindNextFileA(processes, &process));
  FindClose(processes);
  return found;
}

ThreadCounters ReadThreadCounters(const std::string& entry) {
  ThreadCounters counters;
  if (entry.empty()) return counters;
  if (FILE* file = std::fopen((entry + "schedstat").c_str(), "r")) {
    unsigned long long ns = 0;
    counters.ok = std::fscanf(file, "%llu", &ns) == 1;
    counters.cpuUs = double(ns) / 1000.0;
    std::fclose(file);
  }
  if (FILE* file = std::fopen((entry + "stat").c_str(), "r")) {
    char line[1024] = {};
    if (std::fgets(line, sizeof line, file) != nullptr) {
      // The fields after the name in parentheses; the nice value is the 17th.
      if (const char* rest = std::strrchr(line, ')')) {
        int field = 0;
        for (const char* at = rest + 1; *at != 0; ++at) {
          if (*at == ' ' && ++field == 17) {
            counters.nice = std::atoi(at + 1);
            break;
          }
        }
      }
    }
    std::fclose(file);
  }
  if (FILE* file = std::fopen((entry + "status").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      unsigned long long value = 0;
      if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &value) == 1) counters.voluntary = double(value);
      if (std::sscanf(line, "nonvoluntary_ctxt_switches: %llu", &value) == 1) counters.involuntary = double(value);
    }
    std::fclose(file);
  }
  return counters;
}

struct Cost {
  double cpuPerSampleUs = 0, voluntaryPerSample = 0, involuntaryPerSample = 0;
  double waitsPerSample = 0, emptyWakesPerSample = 0, pollsPerSample = 0;
  double sleepsPerSample = 0, mutexVisitsPerSample = 0, callsPerSample = 0;
  double samplesPerSecond = 0;
  int nice = 0;
  double copyUs = 0;  // one copy of the frame at the stream's cadence, measured alongside
  bool ok = false;
};

// A streaming thread of our own, as the pin's and the Media Foundation
// stream's run it: FrameStream::Next for `seconds` into a buffer of the
// producer's layout and size, and copies of the frame at the same
// cadence between its stretches, each measured on that thread.
Cost MeasureStream(double seconds) {
  Cost cost;
  std::thread thread([&] {
    const StreamingPriority priority;
    FrameRegionReader reader;
    FrameStream stream(reader);
    win32::UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<uint8_t> buffer(kFrameBytes);
    const SampleFormat format{{PixelLayout::Rgb32, kWidth, kHeight}, kFrameBytes};
    for (int i = 0; i < 10; ++i) stream.Next(buffer.data(), buffer.size(), format, kInterval, stop.get());
    // Named for the kernel, so that its counters can be found.
    const std::string name = "qvs" + std::to_string(GetCurrentThreadId() % 100000);
    using SetDescription = HRESULT(WINAPI*)(HANDLE, const wchar_t*);
    if (auto set = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "SetThreadDescription")))) {
      set(GetCurrentThread(), std::wstring(name.begin(), name.end()).c_str());
    }
    const std::string entry = FindThreadEntry(name);
    // Stretches of streaming alternate with copies at the stream's cadence,
    // so that both see the same machine however its load changes over the
    // run. A few samples after each pause for the copies are not counted:
    // the stream finds its phase again there, as after any stall.
    constexpr int kRounds = 6;
    std::vector<uint8_t> from(kFrameBytes, 1);
    std::vector<double> copies, nothing;
    FrameStream::Counts counted;
    ThreadCounters used;
    bool read = true;
    int64_t streamed = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < 3; ++i) stream.Next(buffer.data(), buffer.size(), format, kInterval, stop.get());
      const FrameStream::Counts before = stream.counts();
      const ThreadCounters start = ReadThreadCounters(entry);
      const int64_t began = MonotonicNow(), end = began + int64_t(seconds / kRounds * 1e7);
      while (MonotonicNow() < end) stream.Next(buffer.data(), buffer.size(), format, kInterval, stop.get());
      streamed += MonotonicNow() - began;
      const ThreadCounters finish = ReadThreadCounters(entry);
      const FrameStream::Counts after = stream.counts();
      read = read && start.ok && finish.ok;
      used.cpuUs += finish.cpuUs - start.cpuUs;
      used.voluntary += finish.voluntary - start.voluntary;
      used.involuntary += finish.involuntary - start.involuntary;
      used.nice = finish.nice;
      counted.samples += after.samples - before.samples;
      counted.waits += after.waits - before.waits;
      counted.sleeps += after.sleeps - before.sleeps;
      counted.emptyWakes += after.emptyWakes - before.emptyWakes;
      counted.polls += after.polls - before.polls;
      counted.mutexVisits += after.mutexVisits - before.mutexVisits;
      counted.presenceLooks += after.presenceLooks - before.presenceLooks;
      // A copy as the stream makes it, one every interval, in the thread's
      // CPU time as the kernel counts it: less what reading the counters
      // around nothing costs.
      for (int i = 0; i < 6; ++i) {
        Sleep(33);
        from[size_t(copies.size()) * 4096] = uint8_t(i);  // as a producer writes the frame the stream copies
        const ThreadCounters ahead = ReadThreadCounters(entry);
        std::memcpy(buffer.data(), from.data(), kFrameBytes);
        const ThreadCounters copied = ReadThreadCounters(entry);
        const ThreadCounters again = ReadThreadCounters(entry);
        copies.push_back(copied.cpuUs - ahead.cpuUs);
        nothing.push_back(again.cpuUs - copied.cpuUs);
      }
    }
    const double samples = double(counted.samples);
    if (samples < 1 || !read) return;
    // Read by the Wine server, so costing this thread little.
    cost.cpuPerSampleUs = used.cpuUs / samples;
    cost.voluntaryPerSample = used.voluntary / samples;
    cost.involuntaryPerSample = used.involuntary / samples;
    cost.waitsPerSample = double(counted.waits) / samples;
    cost.emptyWakesPerSample = double(counted.emptyWakes) / samples;
    cost.pollsPerSample = double(counted.polls) / samples;
    cost.sleepsPerSample = double(counted.sleeps) / samples;
    cost.mutexVisitsPerSample = double(counted.mutexVisits) / samples;
    // The stream's calls into the system that need a kernel object (each a
    // round trip to the Wine server): its waits and polls, a wait and a
    // release for each mutex visit, an open, a query and a close for each
    // look at the producer lock. Sleeps are not among them.
    cost.callsPerSample = cost.waitsPerSample + cost.pollsPerSample + 2 * cost.mutexVisitsPerSample +
                          3 * double(counted.presenceLooks) / samples;
    cost.samplesPerSecond = samples * 1e7 / double(streamed);
    cost.nice = used.nice;
    std::sort(copies.begin(), copies.end());
    std::sort(nothing.begin(), nothing.end());
    cost.copyUs = copies[copies.size() / 2] - nothing[nothing.size() / 2];
    cost.ok = true;
  });
  thread.join();
  return cost;
}

void PrintCost(const char* name, const Cost& cost) {
  if (!cost.ok) {
    std::printf("  %-38s (the thread's counters could not be read)\n", name);
    return;
  }
  std::printf("  %-38s %7.0f %7.0f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.1f\n", name,
              cost.cpuPerSampleUs, cost.copyUs, cost.cpuPerSampleUs / cost.copyUs,
              (cost.cpuPerSampleUs - 100) / cost.copyUs, cost.voluntaryPerSample, cost.involuntaryPerSample,
              cost.callsPerSample, cost.waitsPerSample, cost.sleepsPerSample, cost.mutexVisitsPerSample,
              cost.emptyWakesPerSample + cost.pollsPerSample, cost.samplesPerSecond);
  if (cost.nice != 0) std::printf("  %-38s (the thread ran at nice %d)\n", "", cost.nice);
}

}  // namespace

void PrintStreamCostRows() {
  std::printf("\nthe streaming thread's own cost per sample: 1080p RGB32 from a producer process at 30 a second with "
              "and without the wake events, producer and type alike (goal: cpu <= 1.2 copies plus 100 us); the kernel's counters "
              "for the thread\n");
  std::printf("  %-38s %7s %7s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s\n", "", "cpu us", "copy us", "copies", "-100us",
              "vol cs", "invol", "calls", "waits", "sleeps", "mutex", "empty", "per s");
  constexpr double kSeconds = 6.0;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  for (const bool silent : {false, true}) {
    ChildProcess producer(L"\"" + std::wstring(self) + L"\" --clock-producer " + (silent ? L"silent" : L"numbered"));
    Sleep(500);  // its region and first frames are there
    PrintCost(silent ? "without the events, idle machine" : "idle machine", MeasureStream(kSeconds));
    // Every core but one: the producer and the stream share what is left.
    BusyCores busy(1);
    PrintCost(silent ? "without the events, other cores busy" : "every other core busy", MeasureStream(kSeconds));
  }
  std::printf("  (per sample. vol cs: the thread's voluntary context switches, each a blocking wait or a round trip to "
              "the Wine server; calls: the stream's calls on kernel objects (waits, polls, 2 a mutex visit, 3 a look "
              "at the producer lock), each such a round trip; waits: those that may block; sleeps: waits for time "
              "alone; mutex: visits to the producer's mutex; empty: wakes and looks that found nothing)\n");
}
