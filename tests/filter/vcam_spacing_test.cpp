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
#include "tests/support/protocol_producer.h"

namespace {

using VCamSpacingTest = StreamingCameraTest;

TEST_F(VCamSpacingTest, TheSampleAfterALateOneKeepsSevenEighthsOfAnInterval) {
  constexpr REFERENCE_TIME kInterval = 333333;
  constexpr double kLeastMs = (kInterval - kInterval / 8) / 1e4;
  const struct {
    const char* name;
    bool numbered;
    int64_t sendInterval;
    bool clientLate;
  } cases[] = {
      {"numbered, a client late now and then", true, 333333, true},
      {"unnumbered, a client late now and then", false, 333333, true},
      {"numbered, stating 30 and sending 28.3 a second", true, 353357, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseCamera();
    ProtocolProducer::Options options;
    options.numbered = c.numbered;
    options.sendInterval = c.sendInterval;
    ProtocolProducer producer(options);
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
    size_t closeArrivals = 0, closeStamps = 0;
    double leastArrival = 1e9, leastStamp = 1e9;
    for (size_t i = 1; i < samples.size(); ++i) {
      const double arrival = samples[i].arrivalMs - samples[i - 1].arrivalMs;
      const double stamped = (samples[i].start - samples[i - 1].start) / 1e4;
      // Arrivals are seen on the graph's thread: two milliseconds' grace.
      closeArrivals += arrival < kLeastMs - 2;
      closeStamps += stamped < kLeastMs - 0.01;
      leastArrival = std::min(leastArrival, arrival);
      leastStamp = std::min(leastStamp, stamped);
    }
    std::printf("[ figures ] %s: %u samples, %u arrivals and %u stamps closer than 7/8 of an interval; least %.1f ms "
                "apart arriving, %.1f ms stamped\n",
                c.name, unsigned(samples.size()), unsigned(closeArrivals), unsigned(closeStamps), leastArrival,
                leastStamp);
    EXPECT_LE(closeArrivals, 1u);
    EXPECT_EQ(closeStamps, 0u);
  }
}

}  // namespace
