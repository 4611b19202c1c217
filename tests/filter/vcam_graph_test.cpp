// The camera driven as a capture application drives it: found by pin
// category, connected in Wine's real graph to a Sample Grabber and a Null
// Renderer, streamed with and without a producer process, reconfigured
// while connected, and hammered from several threads while it runs.
#include <atomic>
#include <thread>
#include <vector>

#include "dshow/media_type.h"
#include "stream/placeholder_frame.h"
#include "tests/filter/camera_fixture.h"
#include "tests/support/capture_flag_support.h"
#include "tests/support/capture_graph.h"
#include "tests/support/producer_process.h"
#include "tools/producer/test_pattern.h"

using dshow::ComPtr;

namespace {

// The producer's command line and the expected frame both take this seed, so the two sides compute
// the same bytes.
constexpr uint32_t kSeed = 33;

// Adds a capture graph to the camera fixture. The graph is built around the fixture's filter, so
// TearDown destroys it before the base class takes the camera down.
class VCamGraphTest : public CameraTest {
 protected:
  void TearDown() override {
    graph_.reset();
    CameraTest::TearDown();
  }
  // Built on first use, around whichever filter the fixture holds at that moment. A test that
  // replaces the camera must do so before its first call; later calls return the same graph until
  // graph_ is reset.
  CaptureGraph& Graph() {
    if (!graph_) graph_ = std::make_unique<CaptureGraph>(filter.Get());
    return *graph_;
  }
  // A copy of the current type resized to width x height, still RGB32.
  AM_MEDIA_TYPE* ResizedType(LONG width, LONG height) {
    // The caller owns the returned type and frees it with DeleteMediaType. The image size is
    // worked out only after width and height are in place, and lSampleSize must repeat it: 640 x
    // 480 at four bytes a pixel gives 1228800 in both.
    AM_MEDIA_TYPE* type = nullptr;
    config->GetFormat(&type);
    auto& info = *reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biSizeImage = dshow::GetBitmapSize(&info.bmiHeader);
    type->lSampleSize = info.bmiHeader.biSizeImage;
    return type;
  }
  std::unique_ptr<CaptureGraph> graph_;
};

// Stamps count in units of 100 ns from the start of the run, with no gap between samples: at the
// default 42 ms, sample 2 runs from 840000 to 1260000. The ASSERT leaves only this helper, so
// callers wait for that many samples first.
void ExpectConsecutiveStamps(const std::vector<ObservedSample>& samples, size_t count,
                             REFERENCE_TIME interval = 420000) {
  ASSERT_GE(samples.size(), count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * interval) << i;
    EXPECT_EQ(samples[i].stop, static_cast<REFERENCE_TIME>(i + 1) * interval) << i;
    EXPECT_TRUE(samples[i].syncPoint) << i;
  }
}

TEST_F(VCamGraphTest, CaptureApplicationsFindThePinByCategory) {
  BuilderGraph built;
  ASSERT_EQ(CreateBuilderGraph(built), S_OK);
  IGraphBuilder* graph = built.graph.Get();
  ICaptureGraphBuilder2* builder = built.builder.Get();
  ASSERT_EQ(graph->AddFilter(filter.Get(), L"Quorvia Camera"), S_OK);
  // The search goes by category and media type alone. Comparing pointers then shows that it ended
  // at the fixture's own pin, not merely at some pin that offers the interface.
  ComPtr<IAMStreamConfig> found;
  ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter.Get(), IID_IAMStreamConfig,
                                   found.PutVoid()),
            S_OK);
  EXPECT_EQ(found.Get(), config.Get());
  ComPtr<IPin> byCategory;
  EXPECT_EQ(builder->FindPin(filter.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, FALSE, 0,
                             byCategory.Put()),
            S_OK);
  EXPECT_EQ(byCategory.Get(), pin.Get());
  found.Reset();
  byCategory.Reset();
  graph->RemoveFilter(filter.Get());
}

TEST_F(VCamGraphTest, WithoutAProducerEverySampleIsThePlaceholder) {
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  ASSERT_TRUE(graph.WaitForSamples(3, 10000));
  graph.control()->Stop();

  const auto& pixels = CurrentPlaceholderFrame()->pixels;
  ASSERT_EQ(pixels.size(), 3686400u);
  // Samples carry a hash of their bytes, so the expected picture is hashed the same way and the
  // two numbers are compared.
  const uint64_t placeholderHash = HashBytes(pixels.data(), pixels.size());
  auto samples = graph.Samples();
  ExpectConsecutiveStamps(samples, 3);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(samples[i].size, 3686400) << "buffers of the frame's size";
    EXPECT_EQ(samples[i].hash, placeholderHash) << i;
  }

  // A new start begins again at 0.
  graph.Clear();
  // The first run's samples had to be cleared: their stamps start at 0 too, and would satisfy both
  // the wait and the check without a second run.
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  ASSERT_TRUE(graph.WaitForSamples(2, 10000));
  graph.control()->Stop();
  ExpectConsecutiveStamps(graph.Samples(), 2);
}

TEST_F(VCamGraphTest, AProducersFrameArrivesUnchanged) {
  ProducerProcess producer(L"--width 640 --height 480 --format 0 --data-length 614400 --seed " +
                           std::to_wstring(kSeed));
  ASSERT_TRUE(producer.ready());
  // The fixture's camera was made before the producer ran, so it is replaced by one that finds the
  // producer at creation.
  ReleaseCamera();
  ASSERT_TRUE(CreateCamera()) << "made while the producer runs, the camera takes its format";
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  AM_MEDIA_TYPE connected = graph.ConnectedType();
  EXPECT_EQ(connected.subtype, MEDIASUBTYPE_YUY2);
  dshow::FreeMediaType(connected);

  // Lowered before the run, so that the 1 read at the end can only have been set after this point.
  ClearCaptureFlag();
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  ASSERT_TRUE(graph.WaitForSamples(3, 10000));
  graph.control()->Stop();

  // The expected frame is rebuilt here from index and seed. YUY2 takes two bytes a pixel, so 640 x
  // 480 makes 614400 bytes.
  std::vector<uint8_t> frame(614400);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = PatternByte(i, kSeed);
  auto samples = graph.Samples();
  ExpectConsecutiveStamps(samples, 3, 333333);  // the rate the producer's header states
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(samples[i].size, 614400);
    EXPECT_EQ(samples[i].hash, HashBytes(frame.data(), frame.size())) << i;
  }
  EXPECT_EQ(CaptureFlag(), 1);
}

TEST_F(VCamGraphTest, SetFormatOnAConnectedPinReconnectsWithTheNewType) {
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  AM_MEDIA_TYPE* smaller = ResizedType(640, 480);
  // The graph is connected but has not run yet, which is what lets the pin accept the change; the
  // next test covers the other states.
  ASSERT_EQ(config->SetFormat(smaller), S_OK);
  dshow::DeleteMediaType(smaller);

  AM_MEDIA_TYPE connected = {};
  ASSERT_EQ(pin->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader.biWidth, 640);
  dshow::FreeMediaType(connected);

  // A run after the switch shows that the buffers followed the type: a sample is now 1228800
  // bytes, where the camera's default type gives 3686400.
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  ASSERT_TRUE(graph.WaitForSamples(2, 10000));
  graph.control()->Stop();
  EXPECT_EQ(graph.Samples()[0].size, 640 * 480 * 4) << "buffers sized from the new type";
}

TEST_F(VCamGraphTest, SetFormatOnARunningOrPausedConnectionIsRefusedAndChangesNothing) {
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  AM_MEDIA_TYPE connectedBefore = {};
  ASSERT_EQ(pin->ConnectionMediaType(&connectedBefore), S_OK);
  AM_MEDIA_TYPE* smaller = ResizedType(320, 240);
  // The interval differs from the default 420000 as well as the size, so a refused type that took
  // effect after all would also show in the length of a sample.
  reinterpret_cast<VIDEOINFOHEADER*>(smaller->pbFormat)->AvgTimePerFrame = 1000000;
  // Pause follows Run with no stop between, so the second round meets a graph paused in
  // mid-stream.
  for (bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "paused");
    ASSERT_TRUE(SUCCEEDED(running ? graph.control()->Run() : graph.control()->Pause()));
    EXPECT_EQ(config->SetFormat(smaller), VFW_E_NOT_STOPPED);
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(pin->ConnectionMediaType(&connected), S_OK);
    // AM_MEDIA_TYPE has no comparison of its own, and its format block sits behind a pointer that
    // differs between two copies, so both go into CMediaType to be compared.
    dshow::CMediaType now, before;
    now.Set(connected);
    before.Set(connectedBefore);
    EXPECT_TRUE(now == before) << "the type the downstream pin holds stays ours";
    EXPECT_EQ(pin->QueryAccept(&connected), S_OK);
    dshow::FreeMediaType(connected);
  }
  graph.Clear();
  // Goes on from the pause. Had the refused type leaked through, the sample would be 320 x 240 x 4
  // = 307200 bytes and last 1000000 units.
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  ASSERT_TRUE(graph.WaitForSamples(2, 10000));
  graph.control()->Stop();
  const auto samples = graph.Samples();
  EXPECT_EQ(samples[1].size, 3686400);
  EXPECT_EQ(samples[1].stop - samples[1].start, 420000);
  dshow::FreeMediaType(connectedBefore);

  // An unconnected pin takes a valid type whatever the filter's state.
  graph_.reset();
  // The filter runs on its own, without a graph. The type is the very one refused above, so the
  // refusal came from the running connection and not from the type.
  ASSERT_EQ(filter->Run(0), S_OK);
  EXPECT_EQ(config->SetFormat(smaller), S_OK);
  EXPECT_EQ(CurrentInfo().bmiHeader.biWidth, 320);
  filter->Stop();
  dshow::DeleteMediaType(smaller);
}

// The streaming thread reads the header for every sample while the client
// asks for formats: each answer must come from one read, never the
// producer's format with the fallback's size.
TEST_F(VCamGraphTest, FormatQueriesWhileStreamingNeverMixTwoReads) {
  ProducerProcess producer(L"--width 640 --height 480 --format 0 --data-length 614400");
  ASSERT_TRUE(producer.ready());
  ReleaseCamera();
  ASSERT_TRUE(CreateCamera());
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  int mixed = 0;
  // One call would hardly ever meet a header read on the streaming thread; thousands in a row make
  // an overlap likely.
  for (int call = 0; call < 4000; ++call) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    const auto& header = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
    // All fields are taken from one answer. A width of 640 beside a size of 3686400, for example,
    // counts as mixed.
    if (header.biWidth != 640 || header.biHeight != 480 || header.biSizeImage != 614400 ||
        type->subtype != MEDIASUBTYPE_YUY2 || caps.InputSize.cx != 640) {
      ++mixed;
    }
    dshow::DeleteMediaType(type);
  }
  graph.control()->Stop();
  EXPECT_EQ(mixed, 0) << "answers that were not the producer's 640 x 480 YUY2";
}

// A client that lets go of a streaming camera without stopping it: the
// streaming thread must end before the pin's own members are destroyed.
TEST_F(VCamGraphTest, ReleasingAStreamingCameraEndsItsThreadFirst) {
  // The two filters are connected directly, with no graph that would hold references of its own to
  // the camera.
  dshow::ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             renderer.PutVoid()),
            S_OK);
  dshow::ComPtr<IPin> input = FindPin(renderer.Get(), PINDIR_INPUT);
  ASSERT_EQ(pin->Connect(input.Get(), nullptr), S_OK);
  // The renderer starts first, so it is ready to take samples when the camera begins to send.
  ASSERT_EQ(renderer->Run(0), S_OK);
  ASSERT_EQ(filter->Run(0), S_OK);
  Sleep(300);  // samples flow into the renderer
  // The renderer lets go of our pin; the camera is still running when its
  // last reference goes.
  renderer->Stop();
  // A pin refuses to disconnect while its filter runs, hence the renderer's Stop before this. Only
  // the input's side is disconnected; the camera is never told to stop or let go.
  ASSERT_EQ(input->Disconnect(), S_OK);
  config.Reset();
  pin.Reset();
  stream = nullptr;
  filter.Reset();
  // Renderer and input are still held here and are not in this count, so zero means that the
  // camera's objects are really gone.
  EXPECT_EQ(dshow::LiveObjectCount(), 0);
}

// No lock is shared with the client, so four client threads reconfiguring
// and querying a running camera must never see half a type or stop it.
TEST_F(VCamGraphTest, ConcurrentConfigurationWhileStreamingStaysConsistent) {
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  ASSERT_TRUE(graph.WaitForSamples(1, 10000));

  AM_MEDIA_TYPE* typeA = ResizedType(640, 480);
  AM_MEDIA_TYPE* typeB = ResizedType(320, 240);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, calls{0};
  // Judges an answer by itself, whichever type it holds: the format block must be a full 88-byte
  // VIDEOINFOHEADER and both sizes must fit its own width and height. 640 x 480 with the 307200
  // bytes of 320 x 240 is torn.
  auto consistent = [](const AM_MEDIA_TYPE* type) {
    if (type == nullptr || type->cbFormat != 88) return false;
    const auto& header = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
    return header.biSizeImage == dshow::GetBitmapSize(&header) && type->lSampleSize == header.biSizeImage;
  };
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      ComApartment mta(COINIT_MULTITHREADED);
      // A shallow copy that shares typeA's format block, so it is never freed itself and typeA
      // must outlive the threads. Forty bytes are too few for a VIDEOINFOHEADER, so the type must
      // be refused.
      AM_MEDIA_TYPE invalid = *typeA;
      invalid.cbFormat = 40;
      for (int i = 0; !stop; ++i, ++calls) {
        AM_MEDIA_TYPE* got = nullptr;
        // The thread's number shifts the cycle, so at i = 0 the four threads start on four
        // different calls. Case 0 falls on even i for threads 0 and 2, which send typeB, and on
        // odd i for 1 and 3, which send typeA.
        switch ((t + i) % 4) {
          case 0:
            config->SetFormat(i % 2 ? typeA : typeB);
            break;
          case 1:
            // The answer must name the bad type even though the graph is running, so validity is
            // judged before the state.
            if (config->SetFormat(&invalid) != VFW_E_INVALIDMEDIATYPE) ++torn;
            break;
          case 2:
            config->GetFormat(&got);
            break;
          case 3: {
            VIDEO_STREAM_CONFIG_CAPS caps;
            config->GetStreamCaps(0, &got, reinterpret_cast<BYTE*>(&caps));
            break;
          }
        }
        // Only the two query cases fill got; after SetFormat it is still null and there is nothing
        // to judge.
        if (got != nullptr && !consistent(got)) ++torn;
        dshow::DeleteMediaType(got);
      }
    });
  }
  // Counted with the clients already started, so the growth checked below happened while they were
  // calling.
  const size_t before = graph.Samples().size();
  Sleep(1500);
  stop = true;
  // The threads use typeA, typeB and the counters by reference, so they must have ended before the
  // types are freed.
  for (auto& client : clients) client.join();
  EXPECT_GT(graph.Samples().size(), before) << "streaming went on";
  EXPECT_EQ(graph.control()->Stop(), S_OK);
  EXPECT_EQ(torn, 0);
  // Guards the zero above: it would mean nothing if the threads had hardly made a call.
  EXPECT_GT(calls, 100);
  dshow::DeleteMediaType(typeA);
  dshow::DeleteMediaType(typeB);
}

}  // namespace
