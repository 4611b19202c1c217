// Makes a camera filter the way the class factory does and gives the test
// its interfaces; checks at the end that nothing outlived its references.
#pragma once

#include <gtest/gtest.h>
#include <dshow.h>

#include <memory>

#include "dshow/com_ptr.h"
#include "dshow/media_type.h"
#include "dshow/unknown.h"
#include "filter/vcam_stream.h"
#include "tests/support/camera_filter.h"
#include "tests/support/capture_graph.h"
#include "tests/support/com_apartment.h"

class CameraTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    ASSERT_EQ(dshow::LiveObjectCount(), 0);
    ASSERT_TRUE(CreateCamera());
  }
  void TearDown() override {
    ReleaseCamera();
    EXPECT_EQ(dshow::LiveObjectCount(), 0) << "a filter or pin outlived its last reference";
  }

  bool CreateCamera() {
    HRESULT created = S_OK;
    filter = CreateCameraFilter(&created);
    if (!filter || created != S_OK) return false;
    if (filter->FindPin(L"1", pin.Put()) != S_OK) return false;
    stream = static_cast<CVCamStream*>(pin.Get());
    return SUCCEEDED(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()));
  }
  void ReleaseCamera() {
    config.Reset();
    pin.Reset();
    filter.Reset();
    stream = nullptr;
  }
  // The pin's current type, as GetFormat hands it out.
  VIDEOINFOHEADER CurrentInfo() {
    AM_MEDIA_TYPE* type = nullptr;
    EXPECT_EQ(config->GetFormat(&type), S_OK);
    VIDEOINFOHEADER info = *reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    dshow::DeleteMediaType(type);
    return info;
  }

  // The client asks for its own interval, as a client choosing a rate does.
  void ChooseInterval(REFERENCE_TIME interval) {
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = interval;
    ASSERT_EQ(config->SetFormat(type), S_OK);
    dshow::DeleteMediaType(type);
  }

  ComApartment apartment_;
  dshow::ComPtr<IBaseFilter> filter;
  dshow::ComPtr<IPin> pin;
  dshow::ComPtr<IAMStreamConfig> config;
  CVCamStream* stream = nullptr;  // the pin's object, for overrides the graph calls
};

// A camera test that streams through a graph of its own, released before
// the camera.
class CameraGraphTest : public CameraTest {
 protected:
  void TearDown() override {
    graph_.reset();
    CameraTest::TearDown();
  }
  // The camera made while the producer runs, so it starts in its format.
  bool RecreateCamera() {
    graph_.reset();
    ReleaseCamera();
    return CreateCamera();
  }

  std::unique_ptr<CaptureGraph> graph_;
};
