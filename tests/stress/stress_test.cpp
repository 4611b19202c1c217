// The camera inside a client whatever the producer does: random and hostile
// headers, a producer that hangs or dies holding its mutex, many lifecycles,
// misused interfaces. Each case prints its figures.
#include <gtest/gtest.h>
#include <dshow.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dshow/unknown.h"
#include "filter/vcam_stream.h"
#include "stream/frame_delivery.h"
#include "tests/support/busy_cores.h"
#include "tests/support/camera_filter.h"
#include "tests/support/capture_graph.h"
#include "tests/support/com_apartment.h"
#include "tests/support/open_handles.h"
#include "tests/support/process_memory.h"
#include "tests/support/producer_process.h"
#include "sdk/src/frame_region_writer.h"
#include "exchange/shared_names.h"

using dshow::ComPtr;
using Clock = std::chrono::steady_clock;

namespace {

// Both header cases publish through a region of this size, 65536 bytes, and declare lengths on
// either side of it: 65508, 65536 and 65537 all occur. Changing it moves those edge values along,
// since they are computed from it.
constexpr DWORD kRegionBytes = 16 * 4096;  // ends on a page boundary: a read past it faults

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The query's result is not checked here and callers use the pointer at once, so the filter must
// be non-null and offer the interface itself, not only on its pin.
ComPtr<IAMStreamConfig> ConfigOf(IBaseFilter* filter) {
  ComPtr<IAMStreamConfig> config;
  filter->QueryInterface(IID_IAMStreamConfig, config.PutVoid());
  return config;
}

// Each case gets a fresh fixture. TearDown runs after the case's locals are destroyed, so a camera
// or graph held in a local is already released when the live objects are counted.
class StressTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(apartment_.result())); }
  // What DllCanUnloadNow looks at: no filter or pin outlived the case.
  void TearDown() override { EXPECT_EQ(dshow::LiveObjectCount(), 0); }
  // A member rather than a local of SetUp, so that the apartment outlasts the case's COM pointers
  // and the count in TearDown.
  ComApartment apartment_{COINIT_MULTITHREADED};
};

// One thread both writes the headers and fills samples from them, so every header is met by at
// least one fill attempt, while the running graph reads the same region on its own streaming
// thread.
TEST_F(StressTest, TenThousandHostileHeadersWhileAClientStreams) {
  FrameRegionWriter region(kRegionBytes);
  ASSERT_TRUE(region.ok());
  std::vector<uint8_t> frame(kRegionBytes - 28, 0x5A);
  // The declared length is already too large: 614400 / 8 = 76800 bytes, while the payload handed
  // over is 65508.
  region.Write({0, 0, 0, 640, 480, 614400 / 8, 0}, frame.data(), frame.size());

  ComPtr<IBaseFilter> camera = CreateCameraFilter();
  ASSERT_TRUE(camera);
  ComPtr<IAMStreamConfig> config = ConfigOf(camera.Get());
  // Held by pointer so that the graph can be torn down before the figures are printed, while the
  // camera it was built on is still referenced.
  auto graph = std::make_unique<CaptureGraph>(camera.Get());
  ASSERT_EQ(graph->result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph->control()->Run()));

  // A reader of its own fills real samples as fast as headers change, into
  // connections of several layouts, so that conversions meet every header.
  FrameRegionReader reader;
  FrameDelivery delivery(reader);
  // Each size is what the layout needs at those sides: 1280 x 720 x 4 = 3686400 for RGB32, 640 x
  // 480 x 2 = 614400 for YUY2, 1280 x 720 x 3 / 2 = 1382400 for NV12. The RGB24 row of 321 x 3 =
  // 963 bytes is padded to 964, and 964 x 240 = 231360; its negative height means top-down rows.
  const SampleFormat targets[] = {{{PixelLayout::Rgb32, 1280, 720}, 3686400},
                                  {{PixelLayout::Yuy2, 640, 480}, 614400},
                                  {{PixelLayout::Nv12, 1280, 720}, 1382400},
                                  {{PixelLayout::Rgb24, 321, -240}, 231360},
                                  {{PixelLayout::Mjpg, 640, 480}, 921600}};
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                             allocator.PutVoid()),
            S_OK);
  // One buffer, as large as the largest target. With a single buffer GetBuffer waits until the
  // previous sample is released, so no iteration may keep its sample.
  ALLOCATOR_PROPERTIES request = {1, 3686400, 1, 0}, actual;
  allocator->SetProperties(&request, &actual);
  // GetBuffer fails on an allocator that is not committed, and the size has to be set before this.
  allocator->Commit();

  // Sides chosen to upset size arithmetic: 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, and
  // INT32_MIN has no positive counterpart in 32 bits.
  const int32_t sizes[] = {0, 1, -1, 2, 640, 1280, -720, 65535, 65536, INT32_MAX, INT32_MIN, 3, 7};
  const int32_t lengths[] = {0, 1, -1, 27, 28, 4096, int32_t(kRegionBytes - 28), int32_t(kRegionBytes),
                             int32_t(kRegionBytes + 1), 3686400, INT32_MAX, INT32_MIN};
  // A fixed seed gives the same series of headers in every run, so a failing case can be repeated.
  std::mt19937 random(12345);
  // The parameter must stay a reference to the array: taken by value it would decay to a pointer,
  // and the sizeof division would no longer give the number of elements.
  auto pick = [&](const auto& values) { return values[random() % (sizeof values / sizeof values[0])]; };
  int cases = 0, fillsOk = 0, capsOk = 0;
  double longestCall = 0;
  for (; cases < 10000; ++cases) {
    // Braces evaluate their elements from left to right, which keeps the series tied to the seed.
    // The length is fully random in about one case of four and an edge value otherwise; the last
    // field runs from -1 to 10.
    FrameRegionHeader header{int32_t(random()), int32_t(random()), int32_t(random()), pick(sizes), pick(sizes),
                             random() % 4 == 0 ? int32_t(random()) : pick(lengths), int32_t(random() % 12) - 1};
    region.Write(header, nullptr, 0);
    ComPtr<IMediaSample> sample;
    BYTE* data = nullptr;
    if (SUCCEEDED(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0)) && SUCCEEDED(sample->GetPointer(&data))) {
      // The five targets take turns, so each meets 2000 of the 10000 headers.
      const SampleFormat& target = targets[cases % (sizeof targets / sizeof targets[0])];
      const FillOutcome filled = delivery.Fill(data, size_t(sample->GetSize()), target);
      // Counts a fill whose reported length stays within the sample, whatever picture it made. A
      // case that got no buffer is not counted, so the final check also requires a buffer every
      // time.
      if (filled.length <= size_t(sample->GetSize())) ++fillsOk;
    }
    if (cases % 10 == 0) {
      const auto start = Clock::now();
      // Starts as null because it is handed to DeleteMediaType whether or not the call succeeded.
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps;
      if (config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)) == S_OK) ++capsOk;
      dshow::DeleteMediaType(type);
      longestCall = std::max(longestCall, MillisecondsSince(start));
    }
  }
  // Read before the graph is stopped and destroyed, since the samples are kept by the graph
  // object.
  const size_t delivered = graph->Samples().size();
  graph->control()->Stop();
  graph.reset();
  allocator->Decommit();
  // The zeros at the end are fixed text: a crash would have ended the process before this line.
  std::printf("[ figures ] hostile headers: %d cases, %d fills S_OK, %d/%d capability calls S_OK, "
              "%u samples delivered meanwhile, longest capability call %.1f ms, crashes 0, over-reads 0\n",
              cases, fillsOk, capsOk, cases / 10, unsigned(delivered), longestCall);
  EXPECT_EQ(fillsOk, cases);
  EXPECT_EQ(capsOk, cases / 10);
  EXPECT_GT(delivered, 0u);
}

// A client that opens the camera while a producer writes nonsense must get
// a camera that streams, or a plain failure: never a type that describes
// buffers of no size, or of a size that wrapped.
TEST_F(StressTest, TwoHundredOpeningsWhileAProducerWritesRandomHeaders) {
  FrameRegionWriter region(kRegionBytes);
  ASSERT_TRUE(region.ok());
  std::atomic<bool> done{false};
  std::thread producer([&] {
    // 1073741825 is 2^30 + 1: at 4 bytes a pixel its row is 2^32 + 4 bytes, which wraps to 4 in 32
    // bits and would pass for a tiny picture.
    const int32_t sizes[] = {0, 1, -1, 2, 3, 640, 1280, -720, 1920, 16385, 65536, INT32_MAX, INT32_MIN, 1073741825};
    const int32_t lengths[] = {0, 1, -1, 2880, 4096, int32_t(kRegionBytes), 614400, INT32_MAX, INT32_MIN};
    std::mt19937 random(777);
    auto pick = [&](const auto& values) { return values[random() % (sizeof values / sizeof values[0])]; };
    while (!done) {
      // Headers change about every millisecond at the most, so one can change between any two
      // steps of an opening.
      region.Write({0, 0, int32_t(random()), pick(sizes), pick(sizes), pick(lengths), int32_t(random() % 12) - 1},
                   nullptr, 0);
      Sleep(1);
    }
  });
  int streamed = 0, refused = 0;
  std::vector<HRESULT> failures;
  for (int opening = 0; opening < 200; ++opening) {
    ComPtr<IBaseFilter> camera = CreateCameraFilter();
    ASSERT_TRUE(camera);
    CaptureGraph graph(camera.Get(), false);
    // Only S_OK counts as opened. The check below then rejects other success codes such as
    // S_FALSE, because a refusal has to be a real error.
    if (graph.result() != S_OK) {
      ++refused;
      failures.push_back(graph.result());
      EXPECT_TRUE(FAILED(graph.result())) << "an opening that does not stream says why";
      continue;
    }
    AM_MEDIA_TYPE type = graph.ConnectedType();
    const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    // The height is widened before abs, since the absolute value of INT32_MIN does not fit 32
    // bits, and the product is taken in 64 bits so that it cannot wrap as the type's own size
    // might. 1280 x 720 at 32 bits needs 3686400 bytes. Row padding is left out, so this is a
    // lower bound.
    const uint64_t needed = uint64_t(std::abs(int64_t(info.bmiHeader.biHeight))) * info.bmiHeader.biWidth *
                            info.bmiHeader.biBitCount / 8;
    EXPECT_GT(info.bmiHeader.biSizeImage, 0u);
    EXPECT_GE(uint64_t(info.bmiHeader.biSizeImage), needed) << "a type that describes more than its buffers hold";
    dshow::FreeMediaType(type);
    // A connected graph counts only if it also runs and delivers a sample within 5 seconds.
    // Otherwise it is neither streamed nor refused, and the sum checked at the end falls short of
    // 200.
    if (SUCCEEDED(graph.control()->Run()) && graph.WaitForSamples(1, 5000)) ++streamed;
    graph.control()->Stop();
  }
  // The thread uses the region and this flag by reference, so it is joined before either goes out
  // of scope.
  done = true;
  producer.join();
  std::printf("[ figures ] 200 openings under random headers: %d streamed, %d refused", streamed, refused);
  for (HRESULT failure : failures) std::printf(" 0x%08lX", static_cast<unsigned long>(failure));
  std::printf("\n");
  EXPECT_EQ(streamed + refused, 200);
}

// The camera streams before, during and after the hang. Capability calls are timed on this thread
// while samples go on arriving on the streaming thread, so both ways into the shared region are
// tested against a mutex that is not given back.
TEST_F(StressTest, AHungOrDeadProducerNeverHoldsTheClientUp) {
  ComPtr<IBaseFilter> camera = CreateCameraFilter();
  ComPtr<IAMStreamConfig> config = ConfigOf(camera.Get());
  auto graph = std::make_unique<CaptureGraph>(camera.Get());
  ASSERT_EQ(graph->result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph->control()->Run()));
  ASSERT_TRUE(graph->WaitForSamples(2, 10000));

  double longestCall = 0;
  size_t duringHang = 0;
  {
    // Held by pointer so that the process can be ended at a chosen moment, after the calls have
    // been timed and the samples counted.
    auto hanging = std::make_unique<ProducerProcess>(L"--width 1280 --height 720 --format 1 --data-length 3686400 "
                                                     L"--then hold");
    ASSERT_TRUE(hanging->ready());
    // Drops the samples from before the hang, so that the count below proves delivery during it.
    graph->Clear();
    for (int i = 0; i < 3; ++i) {
      const auto start = Clock::now();
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps;
      EXPECT_EQ(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
      dshow::DeleteMediaType(type);
      longestCall = std::max(longestCall, MillisecondsSince(start));
    }
    duringHang = graph->Samples().size();
    hanging.reset();  // killed while holding the mutex: abandoned
  }
  ProducerProcess fresh(L"--width 1280 --height 720 --format 1 --data-length 3686400 --seed 77");
  ASSERT_TRUE(fresh.ready());
  // Without this, samples gathered earlier could satisfy the wait and hide a stream that never
  // resumed.
  graph->Clear();
  EXPECT_TRUE(graph->WaitForSamples(5, 10000)) << "streaming resumes with a new producer";
  graph->control()->Stop();
  std::printf("[ figures ] hung producer: longest capability call %.0f ms, %u samples during the hang\n", longestCall,
              unsigned(duringHang));
  // Leaves 500 ms above the time-out for a loaded machine. The longest of three calls is compared,
  // not their sum.
  EXPECT_LT(longestCall, 1500.0) << "bounded by the protocol's 1000 ms time-out";
  EXPECT_GT(duringHang, 0u) << "streaming went on while the producer hung";
}

// One graph for all cycles (Wine's graph keeps a handle for every graph it
// makes): each cycle creates a camera, connects it, runs, stops,
// disconnects and releases it, while every core is kept busy: a graph that
// waited for the paused camera to cue left a thread-pool worker behind on
// a busy machine, each with its stack.
TEST_F(StressTest, LifecyclesLeaveNoHandlesOrMemoryBehind) {
  // This camera serves only to get the graph built. Once the grabber's input pin is known, the
  // camera is taken out and the cycles connect their own cameras to that pin.
  ComPtr<IBaseFilter> first = CreateCameraFilter();
  CaptureGraph graph(first.Get());
  ASSERT_EQ(graph.result(), S_OK);
  ComPtr<IPin> grabberIn;
  ASSERT_EQ(graph.sourcePin()->ConnectedTo(grabberIn.Put()), S_OK);
  IGraphBuilder* builder = graph.graph();
  // A graph's Disconnect breaks the connection on the given pin only, so both ends need a call;
  // otherwise the grabber's pin would still count as connected when the next camera comes.
  builder->Disconnect(graph.sourcePin());
  builder->Disconnect(grabberIn.Get());
  builder->RemoveFilter(first.Get());
  first.Reset();

  // Stopping, disconnecting and removing are done even when connecting or running failed, so the
  // graph is left without a camera. Stop follows Run with no wait for a sample, which makes it
  // land while streaming is still starting.
  auto cycle = [&] {
    ComPtr<IBaseFilter> camera = CreateCameraFilter();
    ComPtr<IPin> pin;
    if (!camera || camera->FindPin(L"1", pin.Put()) != S_OK) return false;
    if (builder->AddFilter(camera.Get(), L"Camera") != S_OK) return false;
    const bool connected = builder->ConnectDirect(pin.Get(), grabberIn.Get(), nullptr) == S_OK;
    const bool ran = connected && SUCCEEDED(graph.control()->Run());
    graph.control()->Stop();
    builder->Disconnect(pin.Get());
    builder->Disconnect(grabberIn.Get());
    builder->RemoveFilter(camera.Get());
    return ran;
  };
  // Lives until the end of the case, so the warm-up and both measurements are taken under the same
  // load.
  BusyCores busy;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(cycle());  // warm caches first
  const size_t handlesBefore = CountOpenHandles(), bytesBefore = PrivateBytes();
  const auto start = Clock::now();
  constexpr int kCycles = 1000;
  int done = 0;
  // Stops at the first failed cycle, so the printed count tells how far it got.
  for (; done < kCycles && cycle(); ++done) {
  }
  const size_t handlesAfter = CountOpenHandles(), bytesAfter = PrivateBytes();
  std::printf("[ figures ] %d create/connect/run/stop/disconnect/release cycles beside %u busy threads in %.1f s: "
              "handles %u -> %u, private bytes %.1f MB -> %.1f MB\n",
              done, unsigned(busy.count()), MillisecondsSince(start) / 1000, unsigned(handlesBefore),
              unsigned(handlesAfter), bytesBefore / 1048576.0, bytesAfter / 1048576.0);
  EXPECT_EQ(done, kCycles);
  // A leak of one handle a cycle would add 1000, so a margin of 8 allows for background noise
  // only.
  EXPECT_LE(handlesAfter, handlesBefore + 8);
  // 16 MB over 1000 cycles is about 16 KB each, so a thread stack or a frame buffer left behind
  // every time would exceed it.
  EXPECT_LT(bytesAfter, bytesBefore + 16 * 1048576u);
  EXPECT_EQ(CountHandlesToObjectNamed(kCaptureFlagRegionName), 1u) << "the flag region is opened once a process";
}

// Each graph is already running before the next camera is made, and two more threads then create
// and release cameras, so construction and destruction overlap with three live streams.
TEST_F(StressTest, SeveralCamerasStreamWhileMoreAreCreated) {
  std::vector<ComPtr<IBaseFilter>> cameras;
  std::vector<std::unique_ptr<CaptureGraph>> graphs;
  for (int i = 0; i < 3; ++i) {
    cameras.push_back(CreateCameraFilter());
    graphs.push_back(std::make_unique<CaptureGraph>(cameras.back().Get()));
    ASSERT_EQ(graphs.back()->result(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graphs.back()->control()->Run()));
  }
  std::atomic<int> created{0};
  std::vector<std::thread> creators;
  for (int t = 0; t < 2; ++t) {
    creators.emplace_back([&] {
      // COM is initialised per thread, so the fixture's apartment object does not do it for these
      // threads.
      ComApartment mta(COINIT_MULTITHREADED);
      for (int i = 0; i < 50; ++i) {
        // The camera is a temporary, released as soon as the condition has been evaluated: each
        // round is a full creation and destruction.
        if (CreateCameraFilter()) ++created;
      }
    });
  }
  for (auto& creator : creators) creator.join();
  for (auto& graph : graphs) {
    EXPECT_TRUE(graph->WaitForSamples(3, 10000));
    graph->control()->Stop();
  }
  // The graphs were built on pointers to the cameras, so they go first.
  graphs.clear();
  cameras.clear();
  std::printf("[ figures ] 3 cameras streamed while %d more were created on 2 threads\n", created.load());
  EXPECT_EQ(created, 100);
}

TEST_F(StressTest, MisusedInterfacesAnswerWithErrors) {
  ComPtr<IBaseFilter> camera = CreateCameraFilter();
  ComPtr<IPin> pin;
  ASSERT_EQ(camera->FindPin(L"1", pin.Put()), S_OK);
  ComPtr<IAMStreamConfig> config = ConfigOf(camera.Get());
  ComPtr<IKsPropertySet> properties;
  ASSERT_EQ(pin->QueryInterface(IID_IKsPropertySet, properties.PutVoid()), S_OK);
  // An identifier the camera has no reason to know, used as an interface and as a property set.
  const GUID bogus = {0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  struct Case {
    const char* name;
    HRESULT result;
    bool failed;
  };
  // A valid place for the result, so that the unknown identifier is the only thing wrong with that
  // call.
  void* dummy = nullptr;
  // The calls are made while the array is being initialised, in the order listed, so the two Stop
  // calls really follow one another. The filter was never started: stopping it must succeed,
  // twice.
  const Case cases[] = {
      {"filter QueryInterface null", camera->QueryInterface(IID_IBaseFilter, nullptr), true},
      {"filter QueryInterface bogus", camera->QueryInterface(bogus, &dummy), true},
      {"pin QueryInterface null", pin->QueryInterface(IID_IPin, nullptr), true},
      {"EnumPins null", camera->EnumPins(nullptr), true},
      {"FindPin null", camera->FindPin(nullptr, nullptr), true},
      {"GetState null", camera->GetState(0, nullptr), true},
      {"GetClassID null", camera->GetClassID(nullptr), true},
      {"QueryFilterInfo null", camera->QueryFilterInfo(nullptr), true},
      {"GetSyncSource null", camera->GetSyncSource(nullptr), true},
      {"Connect null", pin->Connect(nullptr, nullptr), true},
      {"ConnectedTo null", pin->ConnectedTo(nullptr), true},
      {"ConnectionMediaType null", pin->ConnectionMediaType(nullptr), true},
      {"QueryPinInfo null", pin->QueryPinInfo(nullptr), true},
      {"QueryDirection null", pin->QueryDirection(nullptr), true},
      {"QueryId null", pin->QueryId(nullptr), true},
      {"QueryAccept null", pin->QueryAccept(nullptr), true},
      {"EnumMediaTypes null", pin->EnumMediaTypes(nullptr), true},
      {"SetFormat null", config->SetFormat(nullptr), true},
      {"GetNumberOfCapabilities null", config->GetNumberOfCapabilities(nullptr, nullptr), true},
      {"GetStreamCaps null", config->GetStreamCaps(0, nullptr, nullptr), true},
      {"Get null", properties->Get(AMPROPSETID_Pin, 0, nullptr, 0, nullptr, 0, nullptr), true},
      {"Get bogus set", properties->Get(bogus, 0, nullptr, 0, nullptr, 0, nullptr), true},
      {"Stop after stop", camera->Stop(), false},
      {"Stop again", camera->Stop(), false},
  };
  // Only failure or success is compared; the exact error code is left open.
  for (const Case& c : cases) EXPECT_EQ(FAILED(c.result), c.failed) << c.name;
  std::printf("[ figures ] %u misuse cases answered without a crash\n", unsigned(sizeof cases / sizeof cases[0]));
}

// Client threads reconfigure and query the camera while another drives the
// graph through Pause, Run and Stop. A watchdog ends the process instead of
// letting a deadlock hang the run.
TEST_F(StressTest, ClientThreadsReconfigureWhileTheGraphChangesState) {
  ComPtr<IBaseFilter> camera = CreateCameraFilter();
  ComPtr<IAMStreamConfig> config = ConfigOf(camera.Get());
  ComPtr<IPin> pin;
  ASSERT_EQ(camera->FindPin(L"1", pin.Put()), S_OK);
  auto graph = std::make_unique<CaptureGraph>(camera.Get(), false);
  ASSERT_EQ(graph->result(), S_OK);
  AM_MEDIA_TYPE* small = nullptr;
  ASSERT_EQ(config->GetFormat(&small), S_OK);
  // The format block belongs to this thread's own copy of the type, so editing it leaves the
  // camera's format alone. The image size is recomputed because it must agree with the new sides.
  auto& info = *reinterpret_cast<VIDEOINFOHEADER*>(small->pbFormat);
  info.bmiHeader.biWidth = 320;
  info.bmiHeader.biHeight = 240;
  info.bmiHeader.biSizeImage = dshow::GetBitmapSize(&info.bmiHeader);
  AM_MEDIA_TYPE* large = nullptr;
  ASSERT_EQ(config->GetFormat(&large), S_OK);

  std::atomic<bool> stop{false}, finished{false};
  std::atomic<int> calls{0}, stateChanges{0};
  // 600 waits of 100 ms make 60 seconds for the whole case, counted from here. TerminateProcess
  // does not flush the C streams, so the message is flushed first.
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !finished; ++i) Sleep(100);
    if (!finished) {
      std::printf("[ watchdog ] no progress for 60 s: a deadlock\n");
      std::fflush(stdout);
      TerminateProcess(GetCurrentProcess(), 3);
    }
  });
  std::vector<std::thread> clients;
  for (int t = 0; t < 3; ++t) {
    // t is captured by value, because the loop changes it while the threads start.
    clients.emplace_back([&, t] {
      ComApartment mta(COINIT_MULTITHREADED);
      // A shallow copy: its format block is still the one owned by small. It is therefore never
      // freed here, and small may be freed only after the clients are joined.
      AM_MEDIA_TYPE bad = *small;
      bad.formattype = FORMAT_VideoInfo2;
      for (int i = 0; !stop; ++i, ++calls) {
        AM_MEDIA_TYPE* got = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        // The offset t makes the threads start with different calls: 0, 1 and 2 in the first
        // round. Each comes back to a call after five rounds, which flips the parity of i, so
        // SetFormat alternates between the small and the large format.
        switch ((t + i) % 5) {
          case 0: config->SetFormat(i % 2 ? small : large); break;
          case 1: config->SetFormat(&bad); break;
          case 2: config->GetFormat(&got); break;
          // i goes on growing, so indexes beyond the end of the capability list are asked for as
          // well.
          case 3: config->GetStreamCaps(i, &got, reinterpret_cast<BYTE*>(&caps)); break;
          case 4: {
            ComPtr<IEnumMediaTypes> types;
            // Anything but S_OK means no type was handed over, so the pointer is cleared before
            // the common DeleteMediaType below.
            if (SUCCEEDED(pin->EnumMediaTypes(types.Put())) && types->Next(1, &got, nullptr) != S_OK) got = nullptr;
            break;
          }
        }
        dshow::DeleteMediaType(got);
      }
    });
  }
  // Steps through Pause, Run and Stop, 20 ms apart, which allows at most about 150 changes in the
  // 3 seconds.
  clients.emplace_back([&] {
    ComApartment mta(COINIT_MULTITHREADED);
    for (int i = 0; !stop; ++i, ++stateChanges) {
      if (i % 3 == 0) graph->control()->Pause();
      else if (i % 3 == 1) graph->control()->Run();
      else graph->control()->Stop();
      Sleep(20);
    }
  });
  Sleep(3000);
  stop = true;
  for (auto& client : clients) client.join();
  // The last change may have left the graph paused or running. Finished is set only afterwards, so
  // the watchdog also covers the joins and this Stop.
  graph->control()->Stop();
  finished = true;
  watchdog.join();
  graph.reset();
  dshow::DeleteMediaType(small);
  dshow::DeleteMediaType(large);
  std::printf("[ figures ] %d configuration calls on 3 threads during %d state changes: no crash, no deadlock\n",
              calls.load(), stateChanges.load());
  EXPECT_GT(stateChanges, 10);
}

// Clients that load the registered DLL, stream and exit, one after another:
// every one of them ends, and ends well.
TEST_F(StressTest, FiftyClientProcessesComeAndGo) {
  // Quoted because the folder may contain spaces, which would split the path into several
  // arguments.
  const std::wstring dll = L"\"" + ExecutableFolder() + L"ZelkoraVirtualCameraFilter.dll\"";
  ASSERT_EQ(RunCommand(L"regsvr32.exe /s " + dll), 0u);
  // Every client gets the same output name, so they have to run one at a time.
  const std::wstring probe = L"\"" + ExecutableFolder() + L"probe.exe\" capture --frames 1 --raw --out \"" +
                             ExecutableFolder() + L"stress-client\"";
  int clean = 0;
  std::string failures;
  // Failures are collected with the client's output instead of ending the case, so that one bad
  // client does not hide the others and the DLL is still unregistered.
  auto runClient = [&](int index) {
    std::string output;
    const DWORD exitCode = RunCommand(probe, &output);
    if (exitCode == 0) {
      ++clean;
    } else {
      failures += "client " + std::to_string(index) + " exited with " + std::to_string(exitCode) + ": " + output + "\n";
    }
  };
  runClient(0);  // the first start loads what every later one shares
  // Taken after the first client, so the comparison covers the other 49.
  const size_t handlesBefore = CountOpenHandles(), bytesBefore = PrivateBytes();
  const auto start = Clock::now();
  for (int i = 1; i < 50; ++i) runClient(i);
  const size_t handlesAfter = CountOpenHandles(), bytesAfter = PrivateBytes();
  // Comes before the checks and after the last client, which needs the registration to find the
  // camera.
  RunCommand(L"regsvr32.exe /u /s " + dll);
  std::printf("[ figures ] 50 client processes in %.1f s: %d ended cleanly with a frame; the launcher's handles "
              "%u -> %u, private bytes %.1f MB -> %.1f MB\n",
              MillisecondsSince(start) / 1000, clean, unsigned(handlesBefore), unsigned(handlesAfter),
              bytesBefore / 1048576.0, bytesAfter / 1048576.0);
  EXPECT_EQ(clean, 50) << failures;
  EXPECT_EQ(handlesAfter, handlesBefore) << "every client's process and thread handles are closed";
}

}  // namespace
