// A camera test that streams the camera through Wine's real graph for a
// while and gives the samples that came; the graph is stopped at the end
// of the test whatever happened.
#pragma once

#include <memory>
#include <vector>

#include "tests/filter/camera_fixture.h"
#include "tests/support/capture_graph.h"

class StreamingCameraTest : public CameraGraphTest {
 protected:
  void TearDown() override {
    if (graph_) graph_->control()->Stop();
    CameraGraphTest::TearDown();
  }
  // Runs for `seconds` after the first samples and gives what came; with
  // `edit`, the client draws over each sample in place.
  std::vector<ObservedSample> Stream(double seconds, bool keepBytes = true, bool edit = false) {
    graph_ = std::make_unique<CaptureGraph>(filter.Get(), keepBytes);
    EXPECT_EQ(graph_->result(), S_OK);
    if (edit) graph_->EditInPlace();
    EXPECT_TRUE(SUCCEEDED(graph_->control()->Run()));
    EXPECT_TRUE(graph_->WaitForSamples(2, 10000));
    graph_->Clear();
    Sleep(DWORD(seconds * 1000));
    std::vector<ObservedSample> samples = graph_->Samples();
    graph_->control()->Stop();
    return samples;
  }
};
