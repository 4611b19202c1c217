#include "tools/bench/producer_window_bench.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <cwchar>
#include <vector>

#include "exchange/camera_identity.h"
#include "exchange/frame_region_reader.h"
#include "pictures/test_card.h"
#include "producer_app/app_names.h"
#include "producer_app/settings/settings_store.h"
#include "tests/producer_app/picture_files.h"
#include "tests/support/producer_process.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

std::string ReadWholeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

// Under Wine each Windows process is a Linux process whose command line
// starts with the program's Windows path, and Wine answers GetProcessTimes
// for the calling process only: the program's CPU (user and system, all its
// threads) is read from the kernel's /proc. Negative when it is not there.
double WineProcessCpuSeconds(const std::wstring& program) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (search == INVALID_HANDLE_VALUE) return -1;
  double found = -1;
  do {
    const std::wstring name = entry.cFileName;
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    const std::string commandLine = ReadWholeFile(L"Z:\\proc\\" + name + L"\\cmdline");
    std::wstring wide(commandLine.size(), L'\0');
    wide.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, commandLine.data(), int(commandLine.size()), wide.data(),
                                           int(wide.size()))));
    if (wide.size() < program.size() || _wcsnicmp(wide.c_str(), program.c_str(), program.size()) != 0) continue;
    const std::string stat = ReadWholeFile(L"Z:\\proc\\" + name + L"\\stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After the name: state is field 3; utime and stime are fields 14 and 15, in ticks of 1/100 s.
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) == 2) {
      found = double(utime + stime) / 100.0;
      break;
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

double CpuSeconds(HANDLE process, const std::wstring& program) {
  const double wine = WineProcessCpuSeconds(program);
  if (wine >= 0) return wine;
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& time) {
    return double((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

bool WindowShown(unsigned timeoutMs) {
  for (unsigned waited = 0; waited < timeoutMs; waited += 100) {
    if (FindWindowW(producer_app::kMainWindowClass, nullptr) != nullptr) return true;
    Sleep(100);
  }
  return false;
}

// The application's own account of its stages (producer_app/pipeline/
// stage_times.h), which it writes once a second: each line a name and its
// numbers; a stage's are its count and its microseconds.
using StageReport = std::map<std::string, std::vector<double>>;

StageReport ReadStageReport(const std::wstring& path) {
  StageReport report;
  std::istringstream lines(ReadWholeFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    double value = 0;
    while (fields >> value) report[name].push_back(value);
  }
  return report;
}

double Field(const StageReport& report, const std::string& name, size_t index) {
  const auto found = report.find(name);
  return found != report.end() && found->second.size() > index ? found->second[index] : 0;
}

const char* const kStages[] = {"source-read", "screen-grab", "compose", "send", "preview-copy", "preview-scale",
                               "preview-draw"};

struct WindowCost {
  bool ran = false;
  double cpuUsPerFrame = 0, framesPerSecond = 0;
  double repeatShare = 0;  // of the frames sent, those sent as the frame before
  // Each stage's median time, times how often it ran, per frame sent: its
  // own cost, apart from the moments a shared machine did not run it.
  double stageUsPerFrame[sizeof kStages / sizeof *kStages] = {};
};

// quorvia-producer.exe with `arguments`, sending to camera 1: its CPU over
// six seconds after two to settle, against the frames it sent meanwhile
// (its own count, repeats of a frame unchanged included, since those leave
// the camera's frame number as it was; the camera's numbers without it),
// and its stages' wall time per frame sent.
WindowCost Measure(const std::wstring& arguments) {
  RegDeleteTreeW(HKEY_CURRENT_USER, producer_app::kSettingsKeyPath);  // a first start: no kept mirror
  const std::wstring program = ExecutableFolder() + L"quorvia-producer.exe";
  const std::wstring stageFile = ExecutableFolder() + L"bench-window-stages.txt";
  DeleteFileW(stageFile.c_str());
  SetEnvironmentVariableW(L"QUORVIA_PRODUCER_STAGE_TIMES", stageFile.c_str());
  ChildProcess app(L"\"" + program + L"\" --camera 1 --fps 30 --size 1280x720 --start " +
                       arguments,
                   true);
  SetEnvironmentVariableW(L"QUORVIA_PRODUCER_STAGE_TIMES", nullptr);
  if (!app.started() || !WindowShown(15000)) return {};
  FrameRegionReader camera1(CameraIdentityOf(1));
  Sleep(2000);
  const uint32_t firstFrame = camera1.PeekFrameCounter();
  StageReport firstStages = ReadStageReport(stageFile);
  for (int waited = 0; firstStages.empty() && waited < 50; ++waited) {  // the sender's first report
    Sleep(100);
    firstStages = ReadStageReport(stageFile);
  }
  const double firstCpu = CpuSeconds(app.handle(), program);
  const ULONGLONG start = GetTickCount64();
  Sleep(6000);
  const uint32_t numbered = camera1.PeekFrameCounter() - firstFrame;
  const double cpu = CpuSeconds(app.handle(), program) - firstCpu;
  const double seconds = double(GetTickCount64() - start) / 1000.0;
  Sleep(1100);  // one more report
  const StageReport lastStages = ReadStageReport(stageFile);
  app.Stop();
  DeleteFileW(stageFile.c_str());
  WindowCost cost;
  cost.ran = true;
  const double reportSeconds = (Field(lastStages, "clock-us", 0) - Field(firstStages, "clock-us", 0)) / 1e6;
  const double sent = Field(lastStages, "sent", 0) - Field(firstStages, "sent", 0);
  const double repeats = Field(lastStages, "repeats", 0) - Field(firstStages, "repeats", 0);
  const double framesPerSecond = reportSeconds > 0.5 && sent > 0 ? sent / reportSeconds : numbered / seconds;
  if (framesPerSecond > 0) {
    cost.framesPerSecond = framesPerSecond;
    cost.cpuUsPerFrame = cpu * 1e6 / (framesPerSecond * seconds);
  }
  if (sent > 0) {
    cost.repeatShare = repeats / sent;
    for (size_t stage = 0; stage < sizeof kStages / sizeof *kStages; ++stage) {
      const double runs = Field(lastStages, kStages[stage], 0) - Field(firstStages, kStages[stage], 0);
      cost.stageUsPerFrame[stage] = Field(lastStages, kStages[stage], 2) * runs / sent;
    }
  }
  return cost;
}

}  // namespace

void PrintProducerWindowRows(double copyUs) {
  std::printf("\nQuorvia Producer (the program, its window shown or minimized), sending 1280 x 720 at 30 a second "
              "to camera 1: its process's CPU per frame sent, against one copy of the frame (%.0f us)\n", copyUs);
  if (GetSystemMetrics(SM_CXSCREEN) <= 0) {
    std::printf("no display: no rows (./run bench gives Wine one)\n");
    return;
  }
  const std::wstring picture = ExecutableFolder() + L"bench-window-card.png";
  const std::wstring jpeg = ExecutableFolder() + L"bench-window-card.jpg";
  const std::vector<uint8_t> card = RenderTestCard(TestCard::Bars, kWidth, kHeight, 0);
  WritePng(picture, card, kWidth, kHeight);
  WriteJpeg(jpeg, card, kWidth, kHeight);
  struct Row {
    const char* name;
    std::wstring source;
    std::wstring device;  // camera 2's producer, for a device row
  };
  const Row rows[] = {
      {"a picture (PNG)", L"\"picture:" + picture + L"\"", L""},
      {"the screen", L"screen:1", L""},
      {"a YUY2 device (camera 2)", L"\"device:Quorvia Camera 2\"", L"--pattern gradient --format yuy2"},
      // Its JPEG decoding (libjpeg-turbo) on top of the same path.
      {"an MJPG device (camera 2)", L"\"device:Quorvia Camera 2\"", L"--format mjpg --file \"" + jpeg + L"\""},
  };
  std::printf("%-26s %-10s %14s %10s %12s\n", "source", "window", "CPU us/frame", "/1xcopy", "sent a second");
  for (const Row& row : rows) {
    std::unique_ptr<ProducerProcess> device;
    if (!row.device.empty()) {
      device = std::make_unique<ProducerProcess>(L"--camera 2 --fps 30 --width 1280 --height 720 " + row.device, true);
      if (!device->ready()) {
        std::printf("%-26s (the producer of camera 2 did not start)\n", row.name);
        continue;
      }
    }
    for (const bool minimized : {false, true}) {
      const WindowCost cost = Measure(L"--source " + row.source + (minimized ? L" --minimized" : L""));
      if (!cost.ran) {
        std::printf("%-26s %-10s (the window did not come up)\n", row.name, minimized ? "minimized" : "shown");
        continue;
      }
      std::printf("%-26s %-10s %14.0f %10.2f %12.1f\n", row.name, minimized ? "minimized" : "shown",
                  cost.cpuUsPerFrame, cost.cpuUsPerFrame / copyUs, cost.framesPerSecond);
      std::printf("%-26s %-10s   stages in copies a frame:", "", "");
      for (size_t stage = 0; stage < sizeof kStages / sizeof *kStages; ++stage) {
        std::printf(" %s %.2f", kStages[stage], cost.stageUsPerFrame[stage] / copyUs);
      }
      std::printf("; repeats %.0f %%\n", cost.repeatShare * 100);
    }
  }
  DeleteFileW(jpeg.c_str());
  DeleteFileW(picture.c_str());
}
