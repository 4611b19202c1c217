// A call app switching devices while the machine is busy: each cycle binds
// the registered camera through the system device enumerator, connects it
// to Wine's Null Renderer in a new filter graph, runs it for 10-50 ms,
// stops it and releases the graph. Busy threads, one per core, run beside
// it so that the streaming thread is preempted at every point of its loop.
// A watchdog ends the process with the step that hung instead of letting
// CTest wait.
//
// Threads: the test thread runs the cycles; the busy threads only spin; the
// watchdog only reads the progress counters.
#include <gtest/gtest.h>
#include <dshow.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dshow/com_ptr.h"
#include "tests/support/busy_cores.h"
#include "tests/support/capture_graph.h"
#include "tests/support/camera_module.h"
#include "tests/support/com_apartment.h"
#include "tests/support/process_memory.h"
#include "tests/support/thread_stacks.h"
#include "devices/qedit_classes.h"
#include "devices/video_devices.h"

using dshow::ComPtr;

namespace {

// What the cycle is doing, for the watchdog's message.
struct Progress {
  std::atomic<int> cycle{0};
  std::atomic<const char*> step{"starting"};
};

// Ends the process when one cycle takes longer than `limitMs`: a hang, and
// CTest would otherwise wait for its own time-out and say nothing.
class Watchdog {
 public:
  Watchdog(const Progress& progress, DWORD limitMs)
      : thread_([this, &progress, limitMs] {
          int seenCycle = -1;
          DWORD sameFor = 0;
          while (!finished_) {
            Sleep(100);
            const int cycle = progress.cycle;
            sameFor = cycle == seenCycle ? sameFor + 100 : 0;
            seenCycle = cycle;
            if (sameFor >= limitMs) {
              std::printf("[ watchdog ] cycle %d hung for %lu ms in: %s\n", cycle,
                          static_cast<unsigned long>(sameFor), progress.step.load());
              std::fflush(stdout);
              // The dump suspends each thread in turn and may then need a
              // lock the suspended one holds (the heap's, the loader's): it
              // gets a few seconds, and the process ends either way.
              auto dumped = std::make_shared<std::atomic<bool>>(false);
              std::thread([dumped] {
                PrintOtherThreadStacks();
                *dumped = true;
              }).detach();
              for (int waited = 0; waited < 5000 && !*dumped; waited += 50) Sleep(50);
              TerminateProcess(GetCurrentProcess(), 3);
            }
          }
        }) {}
  ~Watchdog() {
    finished_ = true;
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

ComPtr<IBaseFilter> BindRegisteredCamera() {
  for (VideoDevice& device : ListVideoDevices()) {
    if (device.friendlyName != L"Quorvia Camera") continue;
    ComPtr<IBaseFilter> camera;
    if (SUCCEEDED(device.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, camera.PutVoid()))) return camera;
  }
  return {};
}

class DeviceCycleTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    ASSERT_TRUE(module_.loaded());
    ASSERT_EQ(module_.registerServer(), S_OK);
  }
  void TearDown() override { module_.unregisterServer(); }

  ComApartment apartment_{COINIT_MULTITHREADED};
  CameraModule module_;
};

TEST_F(DeviceCycleTest, OpeningAndClosingTheCameraOnBusyCoresNeverHangsOrGrows) {
  Progress progress;
  std::mt19937 random(2024);
  auto cycle = [&]() -> bool {
    progress.step = "binding the camera through the device enumerator";
    ComPtr<IBaseFilter> camera = BindRegisteredCamera();
    if (!camera) return false;
    progress.step = "building the graph";
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> renderer;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.PutVoid())) ||
        FAILED(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                renderer.PutVoid())) ||
        graph->AddFilter(camera.Get(), L"Camera") != S_OK || graph->AddFilter(renderer.Get(), L"Renderer") != S_OK) {
      return false;
    }
    ComPtr<IPin> output = FindPin(camera.Get(), PINDIR_OUTPUT), input = FindPin(renderer.Get(), PINDIR_INPUT);
    progress.step = "connecting the camera to the renderer";
    if (!output || !input || graph->ConnectDirect(output.Get(), input.Get(), nullptr) != S_OK) return false;
    ComPtr<IMediaControl> control;
    if (FAILED(graph.As(control))) return false;
    progress.step = "IMediaControl::Run";
    if (FAILED(control->Run())) return false;
    Sleep(10 + random() % 41);
    progress.step = "IMediaControl::Stop";
    control->Stop();
    output.Reset();
    input.Reset();
    control.Reset();
    renderer.Reset();
    camera.Reset();
    progress.step = "IGraphBuilder::Release";
    graph.Reset();
    return true;
  };

  BusyCores busy;
  Watchdog watchdog(progress, 30000);
  for (int i = 0; i < 10; ++i, ++progress.cycle) ASSERT_TRUE(cycle()) << "warming up, at: " << progress.step.load();
  const size_t bytesBefore = PrivateBytes();
  constexpr int kCycles = 200;
  int done = 0;
  for (; done < kCycles; ++done, ++progress.cycle) {
    if (!cycle()) break;
  }
  const size_t bytesAfter = PrivateBytes();
  std::printf("[ figures ] %d device-enumerator cycles beside %u busy threads: private bytes %.1f MB -> %.1f MB\n",
              done, unsigned(busy.count()), bytesBefore / 1048576.0, bytesAfter / 1048576.0);
  EXPECT_EQ(done, kCycles) << "a cycle failed at: " << progress.step.load();
  EXPECT_LT(bytesAfter, bytesBefore + 16 * 1048576u) << "what one cycle leaves behind adds up";
}

}  // namespace
