// A source built on the layer streams through Wine's real filter graph:
// connection, allocator, streaming thread, state changes and stream events.
#include <gtest/gtest.h>
#include <evcode.h>

#include <vector>

#include "dshow/unknown.h"
#include "tests/dshow/pattern_source.h"
#include "tests/support/capture_graph.h"
#include "tests/support/com_apartment.h"

using dshow::ComPtr;

namespace {

// 320 * 240 * 4 = 307200 bytes, the size the source asks its allocator for.
constexpr size_t kFrameBytes = PatternSource::kWidth * PatternSource::kHeight * 4;

// Holds one source filter per test and checks after each test that no filter or pin is left.
// apartment_ is declared first so that it is destroyed last, after the COM pointers declared below
// it.
class PatternGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    HRESULT created = S_OK;
    source_ = static_cast<PatternSource*>(PatternSource::CreateInstance(nullptr, &created));
    ASSERT_EQ(created, S_OK);
    // CreateInstance hands back a filter with a count of 0; this query takes the first reference,
    // and filter_ keeps it.
    ASSERT_EQ(source_->NonDelegatingQueryInterface(IID_IBaseFilter, filter_.PutVoid()), S_OK);
  }
  // The graph goes first because it works on the filter. The live count is read once both are
  // gone, so a reference leaked anywhere in the test shows up here.
  void TearDown() override {
    graph_.reset();
    filter_.Reset();
    EXPECT_EQ(dshow::LiveObjectCount(), 0) << "a filter or pin outlived its last reference";
  }
  // Builds the graph at the first call, which also connects the source's pin. A test can therefore
  // set up the stream, for instance with EndAfter, before anything is connected or running.
  CaptureGraph& Graph() {
    if (!graph_) graph_ = std::make_unique<CaptureGraph>(filter_.Get());
    return *graph_;
  }

  ComApartment apartment_;
  // Not a counted reference: it stays valid just as long as filter_ or the graph keeps the filter
  // alive.
  PatternSource* source_ = nullptr;
  ComPtr<IBaseFilter> filter_;
  std::unique_ptr<CaptureGraph> graph_;
};

uint64_t HashOfFilledFrame(uint8_t value) {
  std::vector<uint8_t> frame(kFrameBytes, value);
  return HashBytes(frame.data(), frame.size());
}

TEST_F(PatternGraphTest, SamplesCarryTheBytesAndTimesTheSourceWrote) {
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  ASSERT_TRUE(graph.WaitForSamples(10, 10000));
  // Stopped before the samples are read, so that none arrives during the comparison.
  graph.control()->Stop();

  auto samples = graph.Samples();
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].timeResult, S_OK);
    // Sample 3, for example, runs from 999999 to 1333332, and its stop equals the start of sample
    // 4.
    EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * PatternSource::kFrameTime);
    EXPECT_EQ(samples[i].stop, static_cast<REFERENCE_TIME>(i + 1) * PatternSource::kFrameTime);
    EXPECT_TRUE(samples[i].syncPoint);
    EXPECT_GE(samples[i].size, static_cast<long>(kFrameBytes));
    EXPECT_EQ(samples[i].firstByte, i & 0xFF);
    // An allocator may grant buffers larger than asked, and FillBuffer fills the whole buffer. The
    // hash covers exactly one frame, so it is compared when the sizes agree; the first byte is
    // checked either way.
    if (samples[i].size == static_cast<long>(kFrameBytes)) {
      EXPECT_EQ(samples[i].hash, HashOfFilledFrame(static_cast<uint8_t>(i)));
    }
  }
}

TEST_F(PatternGraphTest, EveryStartMakesANewThreadThatStartsAgainAtZero) {
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  constexpr int kCycles = 15;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    // Without this, front() below would still be a sample of an earlier cycle.
    graph.Clear();
    // Cycles 1, 4, 7, 10 and 13 pass through Pause; the others go straight from stopped to
    // running.
    if (cycle % 3 == 1) {
      // Paused, the stream already flows (the renderer holds the first sample).
      ASSERT_TRUE(SUCCEEDED(graph.control()->Pause()));
      ASSERT_TRUE(graph.WaitForSamples(1, 10000));
    }
    ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
    ASSERT_TRUE(graph.WaitForSamples(3, 10000));
    ASSERT_EQ(graph.control()->Stop(), S_OK);
    // OnThreadCreate sets the sample index back to 0, so a stream carried on from the last cycle
    // would fail here.
    EXPECT_EQ(graph.Samples().front().start, 0);
    FILTER_STATE state;
    EXPECT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
  }
  // Going from paused to running must keep the thread that Pause started; a second one would push
  // the count past 15.
  EXPECT_EQ(source_->stream()->threadStarts(), kCycles);
}

TEST_F(PatternGraphTest, EndOfStreamCompletesTheGraph) {
  // Set before the graph runs: samples 0 to 4 are delivered and the sixth fill returns S_FALSE.
  source_->stream()->EndAfter(5, PatternEnding::EndOfStream);
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  EXPECT_EQ(graph.WaitForCompletion(10000), EC_COMPLETE);
  EXPECT_EQ(graph.Samples().size(), 5u);
}

TEST_F(PatternGraphTest, AFailingFillAbortsTheGraphWithTheError) {
  // Paused, the renderer turns the end of stream into no EC_COMPLETE, so
  // the abort is the event to see.
  source_->stream()->EndAfter(0, PatternEnding::Error);
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.control()->Pause()));
  EXPECT_TRUE(graph.WaitForEvent(EC_ERRORABORT, 10000));
  // With a limit of 0 the very first fill fails, so no sample can have come before the abort.
  EXPECT_TRUE(graph.Samples().empty());
}

// Nothing thrown inside the layer reaches the client: a fill that throws
// ends the stream with an error event, and a type query that throws is an
// HRESULT at every COM method that asks it.
TEST_F(PatternGraphTest, AFaultInsideTheLayerNeverReachesTheClient) {
  source_->stream()->EndAfter(3, PatternEnding::Throw);
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  EXPECT_TRUE(graph.WaitForEvent(EC_ERRORABORT, 10000));
  EXPECT_EQ(graph.Samples().size(), 3u);
  // Stopping still has to work when the streaming thread's loop has already ended through the
  // exception.
  EXPECT_TRUE(SUCCEEDED(graph.control()->Stop()));

  IPin* pin = graph.sourcePin();
  // Switched on only now, because connecting the pin asks for its types as well.
  source_->stream()->ThrowFromTypeQueries(true);
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(pin->EnumMediaTypes(types.Put()), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  // Making the enumerator succeeded; fetching a type is what runs GetMediaType, and its bad_alloc
  // has to come out as this code.
  EXPECT_EQ(types->Next(1, &type, nullptr), E_OUTOFMEMORY);
  AM_MEDIA_TYPE probe = {};
  probe.majortype = MEDIATYPE_Video;
  // Both S_FALSE and an error code are a refusal, so the test asks just that the type is not
  // accepted.
  EXPECT_NE(pin->QueryAccept(&probe), S_OK);
  source_->stream()->ThrowFromTypeQueries(false);
}

TEST_F(PatternGraphTest, ConnectionStateFollowsTheGraph) {
  CaptureGraph& graph = Graph();
  ASSERT_EQ(graph.result(), S_OK);
  IPin* pin = graph.sourcePin();

  AM_MEDIA_TYPE connectedType = {};
  ASSERT_EQ(pin->ConnectionMediaType(&connectedType), S_OK);
  EXPECT_EQ(connectedType.subtype, MEDIASUBTYPE_RGB32);
  EXPECT_EQ(connectedType.cbFormat, sizeof(VIDEOINFOHEADER));
  // ConnectionMediaType fills in a copy for the caller, who has to free its format block.
  CoTaskMemFree(connectedType.pbFormat);

  ComPtr<IPin> peer;
  ASSERT_EQ(pin->ConnectedTo(peer.Put()), S_OK);
  // Refused even though the pin asked for is the one it is already connected to.
  EXPECT_EQ(pin->Connect(peer.Get(), nullptr), VFW_E_ALREADY_CONNECTED);

  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  EXPECT_EQ(pin->Disconnect(), VFW_E_NOT_STOPPED);
  graph.control()->Stop();

  // The graph's Disconnect breaks one side of a connection, so it is called for each pin. The
  // pin's own Disconnect then finds nothing left to do and answers S_FALSE.
  ASSERT_EQ(graph.graph()->Disconnect(pin), S_OK);
  ASSERT_EQ(graph.graph()->Disconnect(peer.Get()), S_OK);
  EXPECT_EQ(pin->Disconnect(), S_FALSE);
  ComPtr<IPin> none;
  EXPECT_EQ(pin->ConnectedTo(none.Put()), VFW_E_NOT_CONNECTED);
  EXPECT_FALSE(none);

  // Reconnected, it streams again.
  ASSERT_EQ(graph.graph()->ConnectDirect(pin, peer.Get(), nullptr), S_OK);
  // Drops the samples of the first run, so the wait below counts those that came over the new
  // connection.
  graph.Clear();
  ASSERT_TRUE(SUCCEEDED(graph.control()->Run()));
  EXPECT_TRUE(graph.WaitForSamples(2, 10000));
  graph.control()->Stop();
}

TEST_F(PatternGraphTest, CaptureGraphBuilderRendersTheSourcesStream) {
  BuilderGraph built;
  ASSERT_EQ(CreateBuilderGraph(built), S_OK);
  IGraphBuilder* graph = built.graph.Get();
  ICaptureGraphBuilder2* builder = built.builder.Get();
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.PutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(filter_.Get(), L"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Get(), L"Renderer"), S_OK);

  // No pin category and no compressor are named: the builder has to find the output pin by its
  // media type. The source pin is then asked for its peer, to show that it was the one connected.
  EXPECT_TRUE(SUCCEEDED(builder->RenderStream(nullptr, &MEDIATYPE_Video, filter_.Get(), nullptr, renderer.Get())));
  ComPtr<IPin> peer;
  EXPECT_EQ(FindPin(filter_.Get(), PINDIR_OUTPUT)->ConnectedTo(peer.Put()), S_OK);

  // Taking the filters out breaks their connection and drops the graph's references, before
  // TearDown counts the live objects.
  graph->RemoveFilter(renderer.Get());
  graph->RemoveFilter(filter_.Get());
}

}  // namespace
