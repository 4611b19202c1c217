// A client chooses its mode, in Wine's real graph with a real producer
// process: the way ffmpeg's capture input does it (a capability's type with
// new sizes and rate but the old biSizeImage, SetFormat, then a connection
// that takes the pin's type), and the way a still-image grabber does it (a
// Sample Grabber asking for one subtype, connected by the graph's
// intelligent connect, whatever format the producer sends).
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dshow/media_type.h"
#include "tests/filter/camera_fixture.h"
#include "tests/support/capture_graph.h"
#include "tests/support/producer_process.h"
#include "pictures/frame_layouts.h"
#include "devices/grabber_callback.h"
#include "devices/qedit_classes.h"
#include "pictures/test_card.h"

using dshow::ComPtr;

namespace {

VIDEOINFOHEADER& Info(AM_MEDIA_TYPE& type) { return *reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat); }

// Mean difference per channel between two RGBA pictures of one size.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double total = 0;
  for (size_t i = 0; i < a.size(); ++i) total += std::abs(int(a[i]) - int(b[i]));
  return total / double(a.size());
}

class VCamModeChoiceTest : public CameraGraphTest {
 protected:
  // The capability whose type has this subtype and size, as ffmpeg looks
  // one up for -video_size and -pixel_format.
  AM_MEDIA_TYPE* Capability(const GUID& subtype, LONG width, LONG height) {
    int count = 0, size = 0;
    if (config->GetNumberOfCapabilities(&count, &size) != S_OK) return nullptr;
    for (int i = 0; i < count; ++i) {
      VIDEO_STREAM_CONFIG_CAPS caps;
      AM_MEDIA_TYPE* type = nullptr;
      if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK) continue;
      if (type->subtype == subtype && Info(*type).bmiHeader.biWidth == width &&
          Info(*type).bmiHeader.biHeight == height) {
        return type;
      }
      dshow::DeleteMediaType(type);
    }
    return nullptr;
  }
};

// The producer's first capability, edited as ffmpeg edits it: sizes and
// rate changed within the capability's ranges, biSizeImage left alone.
struct FfmpegCase {
  const char* name;
  const wchar_t* producer;
  GUID subtype;
  LONG capabilityWidth, capabilityHeight;  // the capability ffmpeg starts from
  LONG width, height;                      // -video_size
  REFERENCE_TIME interval;                 // -framerate; 0: left as the capability says
  const char* format;                      // to decode samples; null: sizes only
  long sampleBytes;
};

TEST_F(VCamModeChoiceTest, AClientEditingACapabilityAsFfmpegDoesGetsTheSizeAndRateItAskedFor) {
  const FfmpegCase cases[] = {
      {"-video_size 320x240 from a 640 x 480 YUY2 producer",
       L"--format yuy2 --width 640 --height 480 --pattern bars --fps 0", MEDIASUBTYPE_YUY2, 640, 480, 320, 240, 0,
       "yuy2", 153600},
      {"-video_size 1920x1080 from a 1280 x 720 RGB32 producer",
       L"--format rgb32 --width 1280 --height 720 --pattern bars --fps 0", MEDIASUBTYPE_RGB32, 1280, 720, 1920,
       1080, 0, "rgb32", 8294400},
      {"-framerate 30", L"--format yuy2 --width 640 --height 480 --pattern bars --fps 0", MEDIASUBTYPE_YUY2, 640,
       480, 640, 480, 333333, nullptr, 614400},
      {"-framerate 15", L"--format yuy2 --width 640 --height 480 --pattern bars --fps 0", MEDIASUBTYPE_YUY2, 640,
       480, 640, 480, 666667, nullptr, 614400},
  };
  for (const FfmpegCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProducerProcess producer(c.producer);
    ASSERT_TRUE(producer.ready());
    ASSERT_TRUE(RecreateCamera());
    AM_MEDIA_TYPE* type = Capability(c.subtype, c.capabilityWidth, c.capabilityHeight);
    ASSERT_NE(type, nullptr);
    VIDEO_STREAM_CONFIG_CAPS caps;
    AM_MEDIA_TYPE* first = nullptr;
    ASSERT_EQ(config->GetStreamCaps(0, &first, reinterpret_cast<BYTE*>(&caps)), S_OK);
    dshow::DeleteMediaType(first);
    const REFERENCE_TIME interval = c.interval != 0 ? c.interval : Info(*type).AvgTimePerFrame;
    // ffmpeg's own checks before it calls SetFormat.
    EXPECT_GE(interval, caps.MinFrameInterval);
    EXPECT_LE(interval, caps.MaxFrameInterval);
    EXPECT_LE(c.width, caps.MaxOutputSize.cx);
    EXPECT_GE(c.height, caps.MinOutputSize.cy);
    Info(*type).bmiHeader.biWidth = c.width;
    Info(*type).bmiHeader.biHeight = c.height;
    Info(*type).AvgTimePerFrame = interval;
    ASSERT_EQ(config->SetFormat(type), S_OK);
    dshow::DeleteMediaType(type);

    graph_ = std::make_unique<CaptureGraph>(filter.Get());
    ASSERT_EQ(graph_->result(), S_OK);
    AM_MEDIA_TYPE connected = graph_->ConnectedType();
    EXPECT_EQ(connected.subtype, c.subtype);
    EXPECT_EQ(Info(connected).bmiHeader.biWidth, c.width);
    EXPECT_EQ(Info(connected).bmiHeader.biSizeImage, DWORD(c.sampleBytes)) << "the pin's own count";
    dshow::FreeMediaType(connected);
    ASSERT_TRUE(SUCCEEDED(graph_->control()->Run()));
    ASSERT_TRUE(graph_->WaitForSamples(3, 10000));
    graph_->control()->Stop();
    const std::vector<ObservedSample> samples = graph_->Samples();
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(samples[i].size, c.sampleBytes) << i;
      EXPECT_EQ(samples[i].actualLength, c.sampleBytes) << i;
      EXPECT_EQ(samples[i].stop - samples[i].start, interval) << i;
    }
    if (c.format != nullptr) {
      const std::vector<uint8_t> bytes = graph_->LastSampleBytes();
      std::vector<uint8_t> seen;
      ASSERT_TRUE(DecodeFrame(*FindFrameFormat(c.format), c.width, c.height, bytes.data(), bytes.size(), seen));
      const double difference = MeanDifference(seen, RenderTestCard(TestCard::Bars, c.width, c.height, 0));
      std::printf("[ figures ] %s: mean difference to the bars drawn at that size %.1f\n", c.name, difference);
      EXPECT_LT(difference, 8.0) << "the producer's picture, scaled";
    }
    graph_.reset();
  }
}

// Each capability's type, as a client hands it to ConnectDirect, connects
// to Wine's Null Renderer, and Wine's allocator gets buffers of its frame.
TEST_F(VCamModeChoiceTest, EveryCapabilityConnectsToARendererWithBuffersOfItsFrame) {
  for (const wchar_t* options : {L"--width 640 --height 480 --format 0 --data-length 614400",
                                 L"--width 320 --height 240 --format 7 --data-length 5000"}) {
    ProducerProcess producer(options);
    ASSERT_TRUE(producer.ready());
    ASSERT_TRUE(RecreateCamera());
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.PutVoid()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer.PutVoid()),
              S_OK);
    ASSERT_EQ(graph->AddFilter(filter.Get(), L"Camera"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), L"Renderer"), S_OK);
    ComPtr<IPin> input = FindPin(renderer.Get(), PINDIR_INPUT);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    ASSERT_GT(count, 40);
    for (int i = 0; i < count; ++i) {
      VIDEO_STREAM_CONFIG_CAPS caps;
      AM_MEDIA_TYPE* type = nullptr;
      ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
      SCOPED_TRACE(testing::Message() << "capability " << i << ": " << Info(*type).bmiHeader.biWidth << " x "
                                      << Info(*type).bmiHeader.biHeight);
      EXPECT_EQ(graph->ConnectDirect(pin.Get(), input.Get(), type), S_OK);
      ComPtr<IMemInputPin> memInput;
      ComPtr<IMemAllocator> allocator;
      ALLOCATOR_PROPERTIES properties = {};
      if (SUCCEEDED(input.As(memInput)) && SUCCEEDED(memInput->GetAllocator(allocator.Put()))) {
        allocator->GetProperties(&properties);
      }
      EXPECT_EQ(properties.cbBuffer, long(type->lSampleSize));
      AM_MEDIA_TYPE connected = {};
      ASSERT_EQ(pin->ConnectionMediaType(&connected), S_OK);
      EXPECT_EQ(Info(connected).bmiHeader.biSizeImage, Info(*type).bmiHeader.biSizeImage);
      dshow::FreeMediaType(connected);
      graph->Disconnect(pin.Get());
      graph->Disconnect(input.Get());
      dshow::DeleteMediaType(type);
    }
    for (IBaseFilter* each : {filter.Get(), renderer.Get()}) graph->RemoveFilter(each);
  }
}

// Records what a Sample Grabber set to one subtype lets through.
class SizeRecorder final : public GrabberCallback {
 public:
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_.push_back(sample->GetActualDataLength());
    return S_OK;
  }
  std::vector<long> Sizes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_;
  }

 private:
  std::mutex mutex_;
  std::vector<long> sizes_;
};

// The camera, a Sample Grabber that asks for one subtype and a Null
// Renderer, joined by the graph's intelligent connect; streamed until two
// samples came. Gives the second sample's length, or 0.
long GrabOneSubtype(IBaseFilter* camera, IPin* cameraPin, const GUID& subtype) {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> grabberFilter, renderer;
  ComPtr<ISampleGrabber> grabber;
  if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid()) != S_OK ||
      CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                       grabberFilter.PutVoid()) != S_OK ||
      CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.PutVoid()) !=
          S_OK ||
      grabberFilter.As(grabber) != S_OK) {
    ADD_FAILURE() << "Wine's filters";
    return 0;
  }
  AM_MEDIA_TYPE asked = {};
  asked.majortype = MEDIATYPE_Video;
  asked.subtype = subtype;
  SizeRecorder recorder;
  grabber->SetMediaType(&asked);
  grabber->SetCallback(&recorder, 0);
  graph->AddFilter(camera, L"Camera");
  graph->AddFilter(grabberFilter.Get(), L"Grabber");
  graph->AddFilter(renderer.Get(), L"Renderer");
  ComPtr<IPin> grabberIn = FindPin(grabberFilter.Get(), PINDIR_INPUT);
  ComPtr<IPin> grabberOut = FindPin(grabberFilter.Get(), PINDIR_OUTPUT);
  ComPtr<IPin> rendererIn = FindPin(renderer.Get(), PINDIR_INPUT);
  long length = 0;
  AM_MEDIA_TYPE connected = {};
  const bool joined = graph->Connect(cameraPin, grabberIn.Get()) == S_OK &&
                      graph->Connect(grabberOut.Get(), rendererIn.Get()) == S_OK &&
                      grabber->GetConnectedMediaType(&connected) == S_OK;
  EXPECT_TRUE(joined) << "intelligent connect";
  if (joined) {
    EXPECT_EQ(connected.subtype, subtype);
    dshow::FreeMediaType(connected);
    ComPtr<IMediaFilter> clockless;
    ComPtr<IMediaControl> control;
    if (graph.As(clockless) == S_OK) clockless->SetSyncSource(nullptr);
    if (graph.As(control) == S_OK && SUCCEEDED(control->Run())) {
      for (int i = 0; i < 200 && recorder.Sizes().size() < 2; ++i) Sleep(25);
      control->Stop();
    }
    const std::vector<long> sizes = recorder.Sizes();
    if (sizes.size() >= 2) length = sizes[1];
  }
  grabber->SetCallback(nullptr, 0);
  for (IBaseFilter* each : {camera, grabberFilter.Get(), renderer.Get()}) graph->RemoveFilter(each);
  return length;
}

TEST_F(VCamModeChoiceTest, AGrabberAskingForOneSubtypeConnectsWhateverTheProducerSends) {
  struct Wanted {
    const char* name;
    GUID subtype;
    long frameBytes;  // of 320 x 240
  };
  const Wanted wanted[] = {{"RGB24", MEDIASUBTYPE_RGB24, 230400}, {"YUY2", MEDIASUBTYPE_YUY2, 153600}};
  // Every producer format code at 320 x 240; the compressed ones with a
  // few bytes, since no decoder is involved: the camera shows its notice.
  const long producerBytes[] = {153600, 307200, 230400, 153600, 115200, 115200, 307200, 5000, 5000};
  for (int code = 0; code <= 8; ++code) {
    // A camera keeps the region it opened: let go of it first, so that each
    // producer makes a region of its own size.
    ReleaseCamera();
    ProducerProcess producer(L"--width 320 --height 240 --format " + std::to_wstring(code) + L" --data-length " +
                             std::to_wstring(producerBytes[code]));
    ASSERT_TRUE(producer.ready());
    for (const Wanted& w : wanted) {
      SCOPED_TRACE(testing::Message() << "producer code " << code << ", grabber " << w.name);
      ASSERT_TRUE(RecreateCamera());
      EXPECT_EQ(GrabOneSubtype(filter.Get(), pin.Get(), w.subtype), w.frameBytes);
    }
  }
}

// A peer that refuses every type the pin offers: the pin tries each of
// them, and the failed connection leaves its current type as it was.
TEST_F(VCamModeChoiceTest, AFailedConnectionLeavesThePinsTypeAsItWas) {
  AM_MEDIA_TYPE* before = nullptr;
  ASSERT_EQ(config->GetFormat(&before), S_OK);
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> grabberFilter;
  ComPtr<ISampleGrabber> grabber;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid()),
            S_OK);
  ASSERT_EQ(CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             grabberFilter.PutVoid()),
            S_OK);
  ASSERT_EQ(grabberFilter.As(grabber), S_OK);
  AM_MEDIA_TYPE asked = {};
  asked.majortype = MEDIATYPE_Video;
  asked.subtype = MEDIASUBTYPE_RGB555;  // a subtype the camera never offers
  grabber->SetMediaType(&asked);
  graph->AddFilter(filter.Get(), L"Camera");
  graph->AddFilter(grabberFilter.Get(), L"Grabber");
  ComPtr<IPin> grabberIn = FindPin(grabberFilter.Get(), PINDIR_INPUT);
  EXPECT_TRUE(FAILED(graph->ConnectDirect(pin.Get(), grabberIn.Get(), nullptr)));
  AM_MEDIA_TYPE* after = nullptr;
  ASSERT_EQ(config->GetFormat(&after), S_OK);
  EXPECT_TRUE(after->subtype == before->subtype);
  EXPECT_EQ(Info(*after).bmiHeader.biWidth, Info(*before).bmiHeader.biWidth);
  EXPECT_EQ(Info(*after).bmiHeader.biHeight, Info(*before).bmiHeader.biHeight);
  EXPECT_EQ(Info(*after).AvgTimePerFrame, Info(*before).AvgTimePerFrame);
  dshow::DeleteMediaType(before);
  dshow::DeleteMediaType(after);
  graph->RemoveFilter(grabberFilter.Get());
  graph->RemoveFilter(filter.Get());
}

// The client opened the camera first (its type: 1280 x 720 RGB32), then the
// producer started in another format: the types the pin now offers connect.
TEST_F(VCamModeChoiceTest, AfterTheProducerChangesFormatTheOfferedTypesStillConnect) {
  ProducerProcess producer(L"--width 640 --height 480 --format 0 --data-length 614400");
  ASSERT_TRUE(producer.ready());
  EXPECT_EQ(GrabOneSubtype(filter.Get(), pin.Get(), MEDIASUBTYPE_YUY2), 614400) << "the producer's own mode";
}

}  // namespace
