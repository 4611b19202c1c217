/*
 * Adds up how long each stage takes in process-wide atomic counters and turns them into a text
 * report. A StageTimer reads the performance counter when made and books the difference when
 * destroyed, so the scope it lives in is what gets measured. StageReport reads the counters while
 * timers may still be adding to them, so its figures need not all belong to one instant.
 */
#include "producer_app/pipeline/stage_times.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "win32/unique_handle.h"

namespace producer_app {
namespace {

constexpr int kStages = int(Stage::kCount);
constexpr const char* kStageNames[kStages] = {"source-read",  "screen-grab",   "compose",     "send",
                                              "preview-copy", "preview-scale", "preview-draw"};

// The last kRecent durations of each stage: their median is the stage's
// own cost where the total also holds the moments the thread was not run
// (a machine shared with other work).
constexpr int kRecent = 128;
std::atomic<int64_t> stageTicks[kStages];
std::atomic<int64_t> stageCounts[kStages];
// A ring for each stage: the 129th duration, numbered 128, goes to slot 128 % 128 = 0 and replaces
// the oldest.
std::atomic<int64_t> recentTicks[kStages][kRecent];
std::atomic<int64_t> framesSent{0}, repeatsSent{0};

int64_t Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int64_t TicksASecond() {
  static const int64_t frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    // The fallback of 1 keeps the report's divisions from dividing by zero.
    return value.QuadPart > 0 ? value.QuadPart : 1;
  }();
  return frequency;
}

}  // namespace

StageTimer::StageTimer(Stage stage) : stage_(stage), start_(Ticks()) {}

StageTimer::~StageTimer() {
  const int64_t spent = Ticks() - start_;
  stageTicks[int(stage_)].fetch_add(spent, std::memory_order_relaxed);
  // fetch_add returns the count before the addition, so timers ending together on several threads
  // get different numbers, and so different slots unless 128 apart.
  const int64_t count = stageCounts[int(stage_)].fetch_add(1, std::memory_order_relaxed);
  recentTicks[int(stage_)][count % kRecent].store(spent, std::memory_order_relaxed);
}

void CountFrameSent(bool repeat) {
  framesSent.fetch_add(1, std::memory_order_relaxed);
  if (repeat) repeatsSent.fetch_add(1, std::memory_order_relaxed);
}

std::string StageReport() {
  std::string report;
  char line[96];
  for (int stage = 0; stage < kStages; ++stage) {
    const int64_t count = stageCounts[stage].load();
    // Until 128 durations are in, only the filled slots are taken; the zeros in the rest would
    // drag the median down.
    std::vector<int64_t> recent(size_t(std::min<int64_t>(count, kRecent)));
    for (size_t index = 0; index < recent.size(); ++index) recent[index] = recentTicks[stage][index].load();
    int64_t median = 0;
    if (!recent.empty()) {
      std::nth_element(recent.begin(), recent.begin() + recent.size() / 2, recent.end());
      // With an even number this is the upper of the two middle values: 10, 20, 30, 40 gives 30.
      median = recent[recent.size() / 2];
    }
    const double perUs = 1e6 / double(TicksASecond());
    std::snprintf(line, sizeof line, "%s %lld %.0f %.1f\n", kStageNames[stage], (long long)count,
                  double(stageTicks[stage].load()) * perUs, double(median) * perUs);
    report += line;
  }
  std::snprintf(line, sizeof line, "sent %lld\nrepeats %lld\nclock-us %.0f\n", (long long)framesSent.load(),
                (long long)repeatsSent.load(), double(Ticks()) * 1e6 / double(TicksASecond()));
  return report + line;
}

void WriteStageReportIfAsked() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"QUORVIA_PRODUCER_STAGE_TIMES", path, MAX_PATH);
  // Zero means unset or empty; a path too long for the buffer returns the size needed, and then
  // `path` holds nothing usable.
  if (length == 0 || length >= MAX_PATH) return;
  const std::string report = StageReport();
  HANDLE opened = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return;
  const win32::UniqueHandle file(opened);
  DWORD written = 0;
  WriteFile(file.get(), report.data(), DWORD(report.size()), &written, nullptr);
}

}  // namespace producer_app
