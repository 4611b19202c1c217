// Frames of the largest sides the producer's header allows, sent from a
// real producer process while a client streams the default 1280 x 720
// RGB32 in Wine's real graph: the client goes on receiving samples, each
// the notice or the frame converted, and never ends. A 16384 x 16384 NV12
// frame is 384 MB: its copy and the scratch a conversion might take are
// beyond what a 32-bit client can count on. Prints what the client saw.
//
// Threads: the test's thread drives the graph; the grabber records samples
// on the camera's streaming thread.
#include <gtest/gtest.h>
#include <dshow.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "dshow/com_ptr.h"
#include "dshow/media_type.h"
#include "dshow/unknown.h"
#include "tests/support/camera_filter.h"
#include "tests/support/capture_graph.h"
#include "tests/support/com_apartment.h"
#include "tests/support/producer_process.h"

using dshow::ComPtr;
using Clock = std::chrono::steady_clock;

namespace {

struct HugeFrame {
  const char* name;
  const wchar_t* producerOptions;
};

// NV12 shrinks in its own layout into scratch of the target's size; YUY2
// goes through 32-bit RGB of the source's size (512 MB for this one), which
// a 32-bit client holding the frame's copy and view as well cannot have:
// there the conversion fails, and the stream goes on.
const HugeFrame kHugeFrames[] = {
    {"16384 x 16384 NV12", L"--format nv12 --width 16384 --height 16384 --pattern bytes --data-length 402653184"},
    {"16384 x 8192 YUY2", L"--format yuy2 --width 16384 --height 8192 --pattern bytes --data-length 268435456"},
};

class HugeFrameTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(apartment_.result())); }
  void TearDown() override { EXPECT_EQ(dshow::LiveObjectCount(), 0) << "a filter or pin outlived the case"; }
  ComApartment apartment_{COINIT_MULTITHREADED};
};

bool IsRunning(IMediaControl* control) {
  OAFilterState state = State_Stopped;
  return SUCCEEDED(control->GetState(1000, &state)) && state == State_Running;
}

TEST_F(HugeFrameTest, AClientStreamsOnThroughTheLargestFrame) {
  ComPtr<IBaseFilter> camera = CreateCameraFilter();
  ASSERT_TRUE(camera);
  CaptureGraph graph(camera.Get());
  ASSERT_EQ(graph.result(), S_OK);
  AM_MEDIA_TYPE connected = graph.ConnectedType();
  ASSERT_EQ(connected.subtype, MEDIASUBTYPE_RGB32) << "no producer yet: the camera's default type";
  const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat);
  EXPECT_EQ(info.bmiHeader.biWidth, 1280);
  EXPECT_EQ(std::abs(info.bmiHeader.biHeight), 720);
  dshow::FreeMediaType(connected);

  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  ASSERT_TRUE(graph.WaitForSamples(2, 10000));
  const uint64_t notice = graph.Samples().back().hash;

  for (const HugeFrame& frame : kHugeFrames) {
    SCOPED_TRACE(frame.name);
    ProducerProcess producer(frame.producerOptions, true);
    ASSERT_TRUE(producer.ready()) << "the producer could not write its frame";
    graph.Clear();
    const auto start = Clock::now();
    EXPECT_TRUE(graph.WaitForSamples(8, 120000)) << "the stream stopped once the huge frame was there";
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(IsRunning(graph.control()));
    const std::vector<ObservedSample> samples = graph.Samples();
    size_t notices = 0;
    for (const ObservedSample& sample : samples) {
      EXPECT_EQ(sample.actualLength, 1280 * 720 * 4);
      if (sample.hash == notice) ++notices;
    }
    std::printf("[ figures ] with the %s frame: %zu samples in %.1f s, %zu the notice, %zu another picture\n",
                frame.name, samples.size(), seconds, notices, samples.size() - notices);
  }
  // The producer gone, the notice comes back and the stream goes on.
  graph.Clear();
  EXPECT_TRUE(graph.WaitForSamples(4, 20000));
  EXPECT_TRUE(IsRunning(graph.control()));
  graph.control()->Stop();
}

}  // namespace
