// The camera behaves as a live source in a graph that has a clock: paused,
// it tells the graph it has nothing to cue, and every sample is stamped no
// later than the graph's stream time when it arrives, so a renderer shows
// it at once instead of waiting on the clock.
//
// Threads: the grabber's callback runs on the camera's streaming thread and
// records under a lock; the test thread reads after the graph has stopped.
#include <gtest/gtest.h>
#include <dshow.h>
#include <qedit.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "dshow/com_ptr.h"
#include "tests/support/camera_filter.h"
#include "tests/support/capture_graph.h"
#include "tests/support/com_apartment.h"
#include "devices/grabber_callback.h"
#include "devices/qedit_classes.h"

using dshow::ComPtr;

namespace {

// Each sample's start against the graph's stream time when it arrives.
class ArrivalOnClock final : public GrabberCallback {
 public:
  void Start(IReferenceClock* clock, REFERENCE_TIME streamStart) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = clock;
    streamStart_ = streamStart;
  }
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
    REFERENCE_TIME start = 0, stop = 0, now = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (clock_ == nullptr || FAILED(sample->GetTime(&start, &stop)) || FAILED(clock_->GetTime(&now))) return S_OK;
    earliness.push_back(start - (now - streamStart_));
    return S_OK;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return earliness.size();
  }

  std::vector<REFERENCE_TIME> earliness;  // > 0: the sample came before its time

 private:
  std::mutex mutex_;
  IReferenceClock* clock_ = nullptr;  // uncounted: the test holds it
  REFERENCE_TIME streamStart_ = 0;
};

class LiveSourceTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(apartment_.result())); }
  ComApartment apartment_{COINIT_MULTITHREADED};
};

TEST_F(LiveSourceTest, PausedTheCameraHasNothingToCueAndTheGraphDoesNotWaitForIt) {
  ComPtr<IBaseFilter> camera = CreateCameraFilter();
  ASSERT_TRUE(camera);
  CaptureGraph graph(camera.Get(), false);
  ASSERT_EQ(graph.result(), S_OK);
  struct Step {
    const char* name;
    HRESULT (STDMETHODCALLTYPE IMediaControl::*change)();
    FILTER_STATE state;
    HRESULT answer;
  };
  const Step steps[] = {{"paused", &IMediaControl::Pause, State_Paused, VFW_S_CANT_CUE},
                        {"running", &IMediaControl::Run, State_Running, S_OK},
                        {"paused again", &IMediaControl::Pause, State_Paused, VFW_S_CANT_CUE},
                        {"stopped", &IMediaControl::Stop, State_Stopped, S_OK}};
  for (const Step& step : steps) {
    ASSERT_TRUE(SUCCEEDED((graph.control()->*step.change)())) << step.name;
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(camera->GetState(0, &state), step.answer) << step.name;
    EXPECT_EQ(state, step.state) << step.name;
    OAFilterState graphState = 0;
    EXPECT_EQ(graph.control()->GetState(0, &graphState), step.answer) << step.name << ": the graph's own answer";
  }
}

// Each sample's lead on the graph's stream time when it arrives, over the
// first `count` samples of a run that starts `aheadMs` ahead on the clock,
// after `pausedMs` paused; samples without a time are not counted.
std::vector<REFERENCE_TIME> LeadsOnTheGraphsClock(DWORD pausedMs, int aheadMs, size_t count) {
  ComPtr<IBaseFilter> camera = CreateCameraFilter();
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> grabberFilter, renderer;
  ComPtr<ISampleGrabber> grabber;
  ArrivalOnClock arrivals;
  ComPtr<IMediaFilter> graphFilter;
  ComPtr<IReferenceClock> clock;
  ComPtr<IMediaControl> control;
  if (!camera ||
      FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid())) ||
      FAILED(CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              grabberFilter.PutVoid())) ||
      FAILED(grabberFilter.As(grabber)) ||
      FAILED(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              renderer.PutVoid())) ||
      grabber->SetCallback(&arrivals, 0) != S_OK || graph->AddFilter(camera.Get(), L"Camera") != S_OK ||
      graph->AddFilter(grabberFilter.Get(), L"Grabber") != S_OK ||
      graph->AddFilter(renderer.Get(), L"Renderer") != S_OK ||
      graph->ConnectDirect(FindPin(camera.Get(), PINDIR_OUTPUT).Get(),
                           FindPin(grabberFilter.Get(), PINDIR_INPUT).Get(), nullptr) != S_OK ||
      graph->ConnectDirect(FindPin(grabberFilter.Get(), PINDIR_OUTPUT).Get(),
                           FindPin(renderer.Get(), PINDIR_INPUT).Get(), nullptr) != S_OK ||
      graph->SetDefaultSyncSource() != S_OK || FAILED(graph.As(graphFilter)) || FAILED(graph.As(control)) ||
      graphFilter->GetSyncSource(clock.Put()) != S_OK || !clock) {
    ADD_FAILURE() << "the graph could not be built";
    return {};
  }
  if (pausedMs > 0) {
    control->Pause();
    Sleep(pausedMs);
  }
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  const REFERENCE_TIME streamStart = now + aheadMs * 10000;
  arrivals.Start(clock.Get(), streamStart);
  EXPECT_TRUE(SUCCEEDED(graphFilter->Run(streamStart)));
  for (int i = 0; i < 300 && arrivals.Count() < count; ++i) Sleep(10);
  control->Stop();
  grabber->SetCallback(nullptr, 0);
  return arrivals.earliness;
}

// Wine's graph starts the stream 200 ms ahead on its clock at every Run; a
// sample stamped on the camera's own clock comes that much early, and one
// filled while paused has no stream time to be stamped with.
TEST_F(LiveSourceTest, OnTheGraphsClockNoSampleArrivesBeforeItsTime) {
  struct Case {
    const char* name;
    DWORD pausedMs;
    int aheadMs;
  };
  const Case cases[] = {{"run at once, 200 ms ahead", 0, 200},
                        {"run at once, on time", 0, 0},
                        {"paused 300 ms first, 200 ms ahead", 300, 200}};
  for (const Case& c : cases) {
    const std::vector<REFERENCE_TIME> leads = LeadsOnTheGraphsClock(c.pausedMs, c.aheadMs, 15);
    ASSERT_GE(leads.size(), 15u) << c.name << ": samples flow on the clock without waiting";
    const REFERENCE_TIME largest = *std::max_element(leads.begin(), leads.end());
    std::printf("[ figures ] %s: %u samples, the largest lead on the graph's stream time %.1f ms\n", c.name,
                unsigned(leads.size()), largest / 10000.0);
    for (size_t i = 0; i < leads.size(); ++i) {
      EXPECT_LE(leads[i], 0) << c.name << ": sample " << i << " came " << leads[i] / 10000.0 << " ms early";
    }
  }
}

}  // namespace
