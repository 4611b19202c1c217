// What a client sees of a numbering producer's frames in Wine's real graph,
// with a producer written from the protocol guide: an MJPG stream marks a
// discontinuity only where a frame was skipped, its first frames go out
// like the rest, and a type at half the producer's rate gets every other
// frame as it is written. Counted over seconds; the figures are printed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "stream/frame_pacer.h"
#include "tests/filter/streaming_fixture.h"
#include "tests/support/capture_graph.h"
#include "tests/support/delivery_checks.h"
#include "tests/support/protocol_producer.h"

namespace {

using VCamDeliveryOrderTest = StreamingCameraTest;

uint32_t NumberOf(const ObservedSample& sample) { return uint32_t(sample.leadingBytes & 0xFFFFFFFFu); }

// A moment on the performance counter, on the monotonic clock's scale.
int64_t MonotonicOf(int64_t counter) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return counter / frequency.QuadPart * 10000000 + counter % frequency.QuadPart * 10000000 / frequency.QuadPart;
}

TEST_F(VCamDeliveryOrderTest, AnMjpgDiscontinuityMarksASkippedFrameOnly) {
  for (const CompressedRateCase& c : kCompressedRates) {
    SCOPED_TRACE(c.name);
    ReleaseCamera();
    ProtocolProducer producer(MjpgProducer(c.sendInterval));
    ASSERT_TRUE(producer.ok());
    producer.Start();
    Sleep(100);
    ASSERT_TRUE(CreateCamera());
    ChooseInterval(333333);
    const std::vector<ObservedSample> samples = Stream(3.0, false);
    graph_.reset();
    producer.Stop();
    ASSERT_GE(samples.size(), 30u);
    std::vector<uint32_t> numbers;
    std::vector<bool> marked;
    for (const ObservedSample& sample : samples) numbers.push_back(NumberOf(sample)), marked.push_back(sample.discontinuity);
    const Marks marks = MarksOf(numbers, marked);
    std::printf("[ figures ] MJPG, %s: %u samples, %u skipped a frame, %u marked, %u marked wrongly\n", c.name,
                unsigned(samples.size()), unsigned(marks.skips), unsigned(marks.marked), unsigned(marks.wrong));
    EXPECT_EQ(marks.wrong, 0u);
    EXPECT_LE(marks.skips, samples.size() / 20);
  }
}

TEST_F(VCamDeliveryOrderTest, AnMjpgStreamsFirstFramesGoOutLikeTheRest) {
  const struct {
    const char* name;
    bool events;
  } cases[] = {
      {"with the wake events", true},
      {"without them", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseCamera();
    ProtocolProducer producer(MjpgProducer(333333, c.events));
    ASSERT_TRUE(producer.ok());
    producer.Start();
    Sleep(100);
    ASSERT_TRUE(CreateCamera());
    ChooseInterval(333333);
    graph_ = std::make_unique<CaptureGraph>(filter.Get(), false);
    ASSERT_EQ(graph_->result(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph_->control()->Run()));
    ASSERT_TRUE(graph_->WaitForSamples(12, 10000));
    const std::vector<ObservedSample> samples = graph_->Samples();
    graph_->control()->Stop();
    graph_.reset();
    producer.Stop();
    double longest = 0;
    size_t skips = 0;
    for (size_t i = 1; i < 12; ++i) {
      longest = std::max(longest, samples[i].arrivalMs - samples[i - 1].arrivalMs);
      skips += NumberOf(samples[i]) != NumberOf(samples[i - 1]) + 1;
    }
    std::printf("[ figures ] MJPG's first samples, %s: %u skipped in the first 12, longest gap %.1f ms\n", c.name,
                unsigned(skips), longest);
    EXPECT_EQ(skips, 0u);
    EXPECT_LT(longest, 66.0) << "no stall after the first sample";
  }
}

TEST_F(VCamDeliveryOrderTest, AHalfRateTypeGetsEveryOtherFrameAsItIsWritten) {
  ReleaseCamera();
  ProtocolProducer::Options options;
  ProtocolProducer producer(options);
  ASSERT_TRUE(producer.ok());
  producer.Start();
  Sleep(100);
  ASSERT_TRUE(CreateCamera());
  ChooseInterval(666667);
  const std::vector<ObservedSample> samples = Stream(4.0, false);
  graph_.reset();
  producer.Stop();
  ASSERT_GE(samples.size(), 30u);
  std::vector<double> latencies;
  size_t even = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int64_t sent = producer.SentAt(NumberOf(samples[i]));
    if (sent != 0) latencies.push_back((MonotonicOf(samples[i].arrivalCounter) - sent) / 1e4);
    if (i > 0) even += std::abs(samples[i].arrivalMs - samples[i - 1].arrivalMs - 66.667) <= 5;
  }
  std::sort(latencies.begin(), latencies.end());
  const double median = latencies.empty() ? 1e9 : latencies[latencies.size() / 2];
  std::printf("[ figures ] 30 a second into 15 a second: %u samples, %u of %u gaps within 5 ms of 66.7 ms, median "
              "latency %.1f ms\n",
              unsigned(samples.size()), unsigned(even), unsigned(samples.size() - 1), median);
  EXPECT_GE(even, (samples.size() - 1) * 8 / 10) << "evenly spaced";
  // Pairs sent together then a skip put the median at 27-29 ms; a loaded
  // machine has shown 8.5 ms with each frame sent as it is written.
  EXPECT_LT(median, 16.0) << "each frame goes out as it is written";
}

}  // namespace
