// The rate a client receives, in Wine's real graph: samples come at the
// interval the type states, however long the client takes with each one,
// with no burst after a stall, and at a client's own interval once it sets
// one. Counts over seconds with generous bounds, not timed assertions: the
// machines are shared. The measured figures are printed.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "dshow/media_type.h"
#include "tests/filter/camera_fixture.h"
#include "tests/support/capture_graph.h"

namespace {

class VCamPacingTest : public CameraTest {
 protected:
  void TearDown() override {
    if (graph_) graph_->control()->Stop();
    graph_.reset();
    CameraTest::TearDown();
  }
  CaptureGraph& Graph() {
    if (!graph_) graph_ = std::make_unique<CaptureGraph>(filter.Get(), false);
    return *graph_;
  }
  // Streams for `seconds` after the first samples and gives what came.
  std::vector<ObservedSample> Stream(double seconds) {
    CaptureGraph& graph = Graph();
    EXPECT_EQ(graph.result(), S_OK);
    EXPECT_TRUE(SUCCEEDED(graph.control()->Run()));
    EXPECT_TRUE(graph.WaitForSamples(2, 10000));
    graph.Clear();
    Sleep(DWORD(seconds * 1000));
    std::vector<ObservedSample> samples = graph.Samples();
    graph.control()->Stop();
    return samples;
  }
  std::unique_ptr<CaptureGraph> graph_;
};

double RatioToStatedRate(const std::vector<ObservedSample>& samples, double seconds, double intervalMs) {
  return samples.size() / (seconds * 1000.0 / intervalMs);
}

TEST_F(VCamPacingTest, SamplesComeAtTheStatedIntervalWhateverTheClientSpendsOnThem) {
  constexpr double kSeconds = 3.0;
  for (DWORD clientMs : {0u, 15u}) {
    SCOPED_TRACE(clientMs);
    graph_.reset();
    Graph().SetSampleDelay(clientMs);
    const std::vector<ObservedSample> samples = Stream(kSeconds);
    const double ratio = RatioToStatedRate(samples, kSeconds, 42.0);
    std::printf("[ figures ] client spending %lu ms a sample: %u samples in %.0f s, %.3f of the stated 23.81 a second\n",
                clientMs, unsigned(samples.size()), kSeconds, ratio);
    EXPECT_GT(ratio, 0.85);
    EXPECT_LT(ratio, 1.08) << "never faster than stated";
    for (size_t i = 1; i < samples.size(); ++i) {
      ASSERT_EQ(samples[i].start, samples[i - 1].stop) << "time stamps run on without gaps";
      ASSERT_EQ(samples[i].stop - samples[i].start, 420000);
    }
  }
}

TEST_F(VCamPacingTest, AStallIsFollowedByNoBurst) {
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  ASSERT_TRUE(graph.WaitForSamples(3, 10000));
  graph.Clear();
  // A sample kept after the clear first: a callback already past its
  // record could otherwise take the stall, and the gap would not be seen.
  ASSERT_TRUE(graph.WaitForSamples(1, 10000));
  graph.StallOnce(300);
  Sleep(1500);
  const std::vector<ObservedSample> samples = graph.Samples();
  graph.control()->Stop();
  ASSERT_GE(samples.size(), 10u);
  // The stalled sample is among the first two; count deliveries that come much closer
  // together than the interval after it. A schedule that caught up would
  // send about seven at once.
  size_t close = 0;
  double longest = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    const double gap = samples[i].arrivalMs - samples[i - 1].arrivalMs;
    longest = std::max(longest, gap);
    if (gap < 15) ++close;
  }
  std::printf("[ figures ] after a 300 ms stall: %u samples in 1.5 s, %u gaps under 15 ms, longest gap %.0f ms\n",
              unsigned(samples.size()), unsigned(close), longest);
  EXPECT_GE(longest, 250) << "the stall itself";
  EXPECT_LE(close, 1u) << "a burst to catch up";
}

TEST_F(VCamPacingTest, AClientsOwnIntervalSetsThePace) {
  struct Case {
    REFERENCE_TIME typeInterval;  // what the client's type states
    REFERENCE_TIME paced;         // what samples are paced and stamped at
  };
  // 0 is how clients say "don't care": the camera's own 42 ms.
  for (const Case& c : {Case{333333, 333333}, Case{0, 420000}}) {
    SCOPED_TRACE(c.typeInterval);
    graph_.reset();
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = c.typeInterval;
    ASSERT_EQ(config->SetFormat(type), S_OK);
    dshow::DeleteMediaType(type);
    constexpr double kSeconds = 2.0;
    const std::vector<ObservedSample> samples = Stream(kSeconds);
    const double ratio = RatioToStatedRate(samples, kSeconds, c.paced / 10000.0);
    std::printf("[ figures ] type interval %lld: %u samples in %.0f s, %.3f of %.2f a second\n",
                static_cast<long long>(c.typeInterval), unsigned(samples.size()), kSeconds, ratio, 1e7 / c.paced);
    EXPECT_GT(ratio, 0.85);
    EXPECT_LT(ratio, 1.08);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples[0].stop - samples[0].start, c.paced);
  }
}

}  // namespace
