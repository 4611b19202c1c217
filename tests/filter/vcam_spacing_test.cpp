// The spacing of samples in Wine's real graph after a late one: a client
// that holds the streaming thread past the next slot now and then, with a
// producer written from the protocol guide that numbers its frames or not,
// and one that states 30 a second and sends 28.3. Counted over seconds;
// the figures are printed.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/filter/streaming_fixture.h"
#include "tests/support/capture_graph.h"
#include "tests/support/delivery_checks.h"
#include "tests/support/protocol_producer.h"

namespace {

using VCamSpacingTest = StreamingCameraTest;

TEST_F(VCamSpacingTest, TheSampleAfterALateOneKeepsSevenEighthsOfAnInterval) {
  constexpr REFERENCE_TIME kInterval = 333333;
  for (const SpacingCase& c : kSpacingCases) {
    SCOPED_TRACE(c.name);
    ReleaseCamera();
    ProtocolProducer producer(ProducerOf(c));
    ASSERT_TRUE(producer.ok());
    producer.Start();
    Sleep(100);
    ASSERT_TRUE(CreateCamera());
    ChooseInterval(kInterval);
    graph_ = std::make_unique<CaptureGraph>(filter.Get(), false);
    ASSERT_EQ(graph_->result(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph_->control()->Run()));
    ASSERT_TRUE(graph_->WaitForSamples(3, 10000));
    graph_->Clear();
    for (int i = 0; i < 12; ++i) {
      Sleep(250);
      // Past the next slot, not past the one after it: no stall.
      if (c.clientLate) graph_->StallOnce(42);
    }
    const std::vector<ObservedSample> samples = graph_->Samples();
    graph_->control()->Stop();
    graph_.reset();
    producer.Stop();
    ASSERT_GE(samples.size(), 60u);
    std::vector<int64_t> arrivals, stamps;
    for (const ObservedSample& sample : samples) {
      arrivals.push_back(int64_t(sample.arrivalMs * 1e4));
      stamps.push_back(sample.start);
    }
    // Arrivals are seen on the graph's thread: two milliseconds' grace.
    const Spacing spacing = SpacingOf(arrivals, stamps, kInterval - kInterval / 8, 20000, 0);
    ExpectSpacing(c.name, samples.size(), spacing);
  }
}

}  // namespace
