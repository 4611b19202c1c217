// How samples follow a numbering producer, in Wine's real graph with a real
// producer process: every frame once, stamps that keep the clock's time, a
// producer that holds its mutex or has no frame, a compressed stream that
// never repeats, and a stop that never waits out an interval. Counted over
// seconds with generous bounds; the figures are printed.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dshow/media_type.h"
#include "exchange/capture_flag.h"
#include "tests/filter/streaming_fixture.h"
#include "tests/support/capture_flag_support.h"
#include "tests/support/capture_graph.h"
#include "tests/support/producer_process.h"

namespace {

using VCamFrameLockTest = StreamingCameraTest;

size_t AdjacentRepeats(const std::vector<ObservedSample>& samples) {
  size_t repeats = 0;
  for (size_t i = 1; i < samples.size(); ++i) repeats += samples[i].hash == samples[i - 1].hash;
  return repeats;
}

// A producer at 30 a second into a stream at 30 a second: each frame
// arrives once, none is lost or repeated, and the stamps run with the clock.
TEST_F(VCamFrameLockTest, EveryFrameOfANumberingProducerArrivesOnce) {
  ReleaseCamera();
  ProducerProcess producer(L"--format yuy2 --width 640 --height 480 --pattern bars --fps 30", true);
  ASSERT_TRUE(producer.ready());
  ASSERT_TRUE(CreateCamera());
  ChooseInterval(333333);
  constexpr double kSeconds = 3.0;
  const std::vector<ObservedSample> samples = Stream(kSeconds);
  ASSERT_GE(samples.size(), 30u);
  const size_t repeats = AdjacentRepeats(samples);
  size_t discontinuities = 0;
  for (const ObservedSample& sample : samples) discontinuities += sample.discontinuity;
  const double wallMs = samples.back().arrivalMs - samples.front().arrivalMs;
  const double stampedMs = (samples.back().start - samples.front().start) / 10000.0;
  std::printf("[ figures ] 30 a second into 30 a second: %u samples in %.0f s, %u repeats, %u discontinuities, "
              "%.0f ms of stamps over %.0f ms of arrivals\n",
              unsigned(samples.size()), kSeconds, unsigned(repeats), unsigned(discontinuities), stampedMs, wallMs);
  EXPECT_GT(samples.size(), size_t(0.8 * 90));
  EXPECT_LT(samples.size(), size_t(1.08 * 90) + 1) << "never faster than stated";
  EXPECT_LE(repeats, samples.size() / 10) << "frames came in time, so few samples repeat one";
  EXPECT_LE(discontinuities, samples.size() / 10) << "few frames were lost";
  EXPECT_NEAR(stampedMs, wallMs, 0.1 * wallMs + 50) << "stamps keep the clock's time";
  for (size_t i = 1; i < samples.size(); ++i) ASSERT_GT(samples[i].start, samples[i - 1].start);
}

// A client that stalls: the stamps jump by the stall, the sample after it
// says so, and the stream goes on at its rate.
TEST_F(VCamFrameLockTest, AStallShowsInTheStampsAndAsADiscontinuity) {
  graph_ = std::make_unique<CaptureGraph>(filter.Get(), false);
  ASSERT_EQ(graph_->result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph_->control()->Run()));
  ASSERT_TRUE(graph_->WaitForSamples(3, 10000));
  graph_->Clear();
  // A sample kept after the clear first: the sample the sink stalls on is
  // then in the list too, so the jump is seen from it.
  ASSERT_TRUE(graph_->WaitForSamples(1, 10000));
  graph_->StallOnce(500);
  Sleep(1500);
  const std::vector<ObservedSample> samples = graph_->Samples();
  graph_->control()->Stop();
  ASSERT_GE(samples.size(), 5u);
  auto gap = [&](size_t i) { return samples[i].start - samples[i - 1].start; };
  // The sample after the stall carries the longest gap.
  size_t after = 1;
  for (size_t i = 2; i < samples.size(); ++i) {
    if (gap(i) > gap(after)) after = i;
  }
  std::printf("[ figures ] a 500 ms stall: the next stamp is %.0f ms later, discontinuity %d\n", gap(after) / 10000.0,
              int(samples[after].discontinuity));
  EXPECT_GE(gap(after), 4500000) << "the stamps keep the clock's time across a stall";
  EXPECT_TRUE(samples[after].discontinuity);
  // Back on the grid: one interval apart, no discontinuity. A busy machine
  // may stall the stream again; such a sample is late, never early, and
  // says so.
  size_t onGrid = 0;
  for (size_t i = after + 1; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(gap(i), 420000) << "never ahead of the grid";
    EXPECT_EQ(samples[i].discontinuity, gap(i) != 420000);
    onGrid += gap(i) == 420000;
  }
  EXPECT_GE(onGrid, (samples.size() - after - 1) / 2);
}

// A client slower than the stream: the stamps say when each sample was
// filled, so they keep the clock's time instead of falling behind it.
TEST_F(VCamFrameLockTest, StampsOfASlowClientKeepTheClocksTime) {
  graph_ = std::make_unique<CaptureGraph>(filter.Get(), false);
  ASSERT_EQ(graph_->result(), S_OK);
  graph_->SetSampleDelay(50);  // longer than the 42 ms interval
  ASSERT_TRUE(SUCCEEDED(graph_->control()->Run()));
  ASSERT_TRUE(graph_->WaitForSamples(2, 10000));
  graph_->Clear();
  Sleep(3000);
  const std::vector<ObservedSample> samples = graph_->Samples();
  graph_->control()->Stop();
  ASSERT_GE(samples.size(), 20u);
  const double wallMs = samples.back().arrivalMs - samples.front().arrivalMs;
  const double stampedMs = (samples.back().start - samples.front().start) / 10000.0;
  std::printf("[ figures ] a client spending 50 ms a sample: %.0f ms of stamps over %.0f ms of arrivals\n", stampedMs,
              wallMs);
  EXPECT_NEAR(stampedMs, wallMs, 0.05 * wallMs + 20);
  for (size_t i = 1; i < samples.size(); ++i) ASSERT_GT(samples[i].start, samples[i - 1].start);
}

// A producer that keeps its mutex: the client still gets samples at its
// rate (the picture it last got), not one a second.
TEST_F(VCamFrameLockTest, AProducerHoldingItsMutexDoesNotSlowTheClient) {
  ReleaseCamera();
  ProducerProcess producer(L"--width 640 --height 480 --format 0 --data-length 614400 --then hold", true);
  ASSERT_TRUE(producer.ready());
  ASSERT_TRUE(CreateCamera());
  constexpr double kSeconds = 2.0;
  const std::vector<ObservedSample> samples = Stream(kSeconds, false);
  const double ratio = samples.size() / (kSeconds * 1000 / 42.0);
  std::printf("[ figures ] with the producer holding its mutex: %u samples in %.0f s, %.2f of the stated rate\n",
              unsigned(samples.size()), kSeconds, ratio);
  EXPECT_GT(ratio, 0.5);
}

// A client streaming the notice uses the camera too: the flag goes up.
TEST_F(VCamFrameLockTest, AClientStreamingTheNoticeRaisesTheCaptureFlag) {
  graph_ = std::make_unique<CaptureGraph>(filter.Get(), false);
  ASSERT_EQ(graph_->result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph_->control()->Run()));
  ASSERT_TRUE(graph_->WaitForSamples(2, 10000));
  RaiseCaptureFlag();
  ClearCaptureFlag();
  Sleep(400);
  EXPECT_EQ(CaptureFlag(), 1);
  graph_->control()->Stop();
}

// A compressed stream from a numbering producer: each frame once, and no
// sample in between, even when the client's rate is higher.
TEST_F(VCamFrameLockTest, ACompressedFrameIsDeliveredOnce) {
  ReleaseCamera();
  // Any bytes will do: they travel unchanged.
  const std::wstring file = ExecutableFolder() + L"frame-lock-compressed.bin";
  std::ofstream(file.c_str(), std::ios::binary) << std::string(4000, 'J');
  ProducerProcess producer(L"--format mjpg --width 320 --height 240 --fps 10 --file \"" + file + L"\"", true);
  ASSERT_TRUE(producer.ready());
  ASSERT_TRUE(CreateCamera());
  ChooseInterval(333333);
  constexpr double kSeconds = 2.0;
  const std::vector<ObservedSample> samples = Stream(kSeconds, false);
  size_t empty = 0;
  for (const ObservedSample& sample : samples) empty += sample.actualLength == 0;
  std::printf("[ figures ] MJPG at 10 a second into 30 a second: %u samples in %.0f s, %u empty\n",
              unsigned(samples.size()), kSeconds, unsigned(empty));
  EXPECT_LE(samples.size(), size_t(10 * kSeconds * 1.2) + 2) << "a frame was sent more than once";
  EXPECT_GE(samples.size(), size_t(10 * kSeconds * 0.6));
  EXPECT_EQ(empty, 0u);
}

// However long the interval, stopping ends the stream's wait at once.
TEST_F(VCamFrameLockTest, StopNeverWaitsOutTheInterval) {
  ChooseInterval(10000000);  // one a second
  graph_ = std::make_unique<CaptureGraph>(filter.Get(), false);
  ASSERT_EQ(graph_->result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph_->control()->Run()));
  ASSERT_TRUE(graph_->WaitForSamples(1, 10000));
  Sleep(100);  // inside the wait for the next sample
  const DWORD before = GetTickCount();
  graph_->control()->Stop();
  const DWORD took = GetTickCount() - before;
  std::printf("[ figures ] Stop with a one-second interval took %lu ms\n", took);
  EXPECT_LT(took, 400u) << "the interval's wait must end at once";
}

}  // namespace
