// The source's contract as the Frame Server and Media Foundation's pipeline
// see it, without a reader in between: the interfaces it answers, the
// stream's attributes, the events of Start, Stop and a restart, the token
// carried into each sample, and MF_E_SHUTDOWN everywhere after Shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mfsource/frame_server_interfaces.h"
#include "mfsource/media_source.h"
#include "mfsource/media_types.h"
#include "stream/placeholder_frame.h"
#include "tests/mfsource/source_reader_support.h"
#include "tests/support/com_apartment.h"

using dshow::ComPtr;

namespace {

struct Event {
  MediaEventType type = MEUnknown;
  HRESULT status = E_FAIL;
  ComPtr<IUnknown> unknown;  // the value, when it is an object
};

// The next event within five seconds; MEUnknown when none came.
Event NextEvent(IMFMediaEventGenerator* generator) {
  Event result;
  for (int waited = 0; waited < 500; ++waited) {
    ComPtr<IMFMediaEvent> event;
    const HRESULT got = generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put());
    if (got == MF_E_NO_EVENTS_AVAILABLE) {
      Sleep(10);
      continue;
    }
    if (FAILED(got)) return result;
    event->GetType(&result.type);
    event->GetStatus(&result.status);
    PROPVARIANT value;
    PropVariantInit(&value);
    if (SUCCEEDED(event->GetValue(&value)) && value.vt == VT_UNKNOWN && value.punkVal != nullptr) {
      result.unknown = ComPtr<IUnknown>(value.punkVal);
    }
    PropVariantClear(&value);
    return result;
  }
  return result;
}

class MediaSourceEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mf.result(), S_OK);
    LoadPlaceholderFrame();
    ASSERT_EQ(mfsource::MediaSource::Create(source), S_OK);
  }
  void TearDown() override {
    if (source) source->Shutdown();
  }
  // Starts the source and takes its stream from MENewStream (or MEUpdatedStream).
  ComPtr<IMFMediaStream> StartStream(MediaEventType expected = MENewStream) {
    ComPtr<IMFPresentationDescriptor> presentation;
    EXPECT_EQ(source->CreatePresentationDescriptor(presentation.Put()), S_OK);
    PROPVARIANT position;
    PropVariantInit(&position);
    EXPECT_EQ(source->Start(presentation.Get(), nullptr, &position), S_OK);
    const Event announced = NextEvent(source.Get());
    EXPECT_EQ(announced.type, expected);
    ComPtr<IMFMediaStream> stream;
    if (announced.unknown) announced.unknown.As(stream);
    EXPECT_EQ(NextEvent(source.Get()).type, MESourceStarted);
    if (stream) {
      EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamStarted);
    }
    return stream;
  }

  // The stream's current type, before a start.
  void ChooseMode(const CameraMode& mode) {
    const ComPtr<IMFMediaTypeHandler> handler = StreamTypeHandler(source.Get());
    ASSERT_TRUE(handler);
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(CreateModeMediaType(mode, type), S_OK);
    ASSERT_EQ(handler->SetCurrentMediaType(type.Get()), S_OK);
  }
  // The application's part in a race: starts and stops the source until
  // `running` ends, each run `run % (longestRunMs + 1)` ms long.
  void StartAndStopWhile(const std::atomic<bool>& running, DWORD longestRunMs) {
    ComPtr<IMFPresentationDescriptor> presentation;
    source->CreatePresentationDescriptor(presentation.Put());
    PROPVARIANT position;
    PropVariantInit(&position);
    for (DWORD run = 0; running; ++run) {
      source->Start(presentation.Get(), nullptr, &position);
      if (longestRunMs != 0) Sleep(run % (longestRunMs + 1));
      source->Stop();
    }
  }

  ComApartment com{COINIT_MULTITHREADED};
  MediaFoundation mf;
  ComPtr<IMFMediaSource> source;
};

TEST_F(MediaSourceEventsTest, AnswersCameraControlsAndServicesAsUnsupportedAndNeverPauses) {
  ComPtr<IKsControl> controls;
  ASSERT_EQ(source.As(controls), S_OK);
  KSPROPERTY property = {};
  ULONG returned = 99;
  EXPECT_EQ(controls->KsProperty(&property, sizeof property, nullptr, 0, &returned),
            HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(controls->KsMethod(&property, sizeof property, nullptr, 0, &returned),
            HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));
  EXPECT_EQ(controls->KsEvent(nullptr, 0, nullptr, 0, &returned), HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));

  ComPtr<IMFGetService> services;
  ASSERT_EQ(source.As(services), S_OK);
  void* service = &property;
  EXPECT_EQ(services->GetService(GUID_NULL, IID_IUnknown, &service), MF_E_UNSUPPORTED_SERVICE);
  EXPECT_EQ(service, nullptr);

  ComPtr<IMFMediaSourceEx> extended;
  ASSERT_EQ(source.As(extended), S_OK);
  DWORD characteristics = 0;
  EXPECT_EQ(source->GetCharacteristics(&characteristics), S_OK);
  EXPECT_EQ(characteristics, DWORD(MFMEDIASOURCE_IS_LIVE));
  EXPECT_EQ(source->Pause(), MF_E_INVALID_STATE_TRANSITION);
  StartStream();
  EXPECT_EQ(source->Pause(), MF_E_INVALID_STATE_TRANSITION) << "not while running either";
}

TEST_F(MediaSourceEventsTest, TheStreamCarriesTheFrameServersAttributes) {
  ComPtr<IMFMediaSourceEx> extended;
  ASSERT_EQ(source.As(extended), S_OK);
  ComPtr<IMFAttributes> attributes;
  ASSERT_EQ(extended->GetStreamAttributes(0, attributes.Put()), S_OK);
  GUID category = GUID_NULL;
  EXPECT_EQ(attributes->GetGUID(mfsource::kDeviceStreamCategory, &category), S_OK);
  EXPECT_EQ(category, mfsource::kPinCategoryVideoCapture);
  EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), mfsource::kDeviceStreamId, 7), 0u);
  EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), mfsource::kDeviceStreamFrameSourceTypes, 0),
            mfsource::kFrameSourceTypeColor);
  EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), mfsource::kDeviceStreamFrameServerShared, 0), 1u);
  ComPtr<IMFAttributes> none;
  EXPECT_EQ(extended->GetStreamAttributes(1, none.Put()), MF_E_INVALIDSTREAMNUMBER);
  ComPtr<IMFAttributes> sourceAttributes;
  EXPECT_EQ(extended->GetSourceAttributes(sourceAttributes.Put()), S_OK);
  EXPECT_EQ(extended->SetD3DManager(nullptr), S_OK);
}

TEST_F(MediaSourceEventsTest, StartStopAndRestartSendTheirEventsAndSamplesCarryTheToken) {
  ComPtr<IMFMediaStream> stream = StartStream();
  ASSERT_TRUE(stream);
  ComPtr<IMFMediaStream2> states;
  ASSERT_EQ(stream.As(states), S_OK);
  MF_STREAM_STATE state = MF_STREAM_STATE_STOPPED;
  EXPECT_EQ(states->GetStreamState(&state), S_OK);
  EXPECT_EQ(state, MF_STREAM_STATE_RUNNING);
  EXPECT_EQ(states->SetStreamState(MF_STREAM_STATE_PAUSED), MF_E_INVALID_STATE_TRANSITION);

  ComPtr<IMFAttributes> token;
  ASSERT_EQ(MFCreateAttributes(token.Put(), 1), S_OK);
  ASSERT_EQ(stream->RequestSample(token.Get()), S_OK);
  const Event delivered = NextEvent(stream.Get());
  ASSERT_EQ(delivered.type, MEMediaSample);
  ComPtr<IMFSample> sample;
  ASSERT_EQ(delivered.unknown.As(sample), S_OK);
  ComPtr<IUnknown> carried;
  ASSERT_EQ(sample->GetUnknown(MFSampleExtension_Token, IID_IUnknown, carried.PutVoid()), S_OK);
  ComPtr<IUnknown> tokenIdentity;
  token.As(tokenIdentity);
  EXPECT_EQ(carried.Get(), tokenIdentity.Get());
  EXPECT_EQ(MFGetAttributeUINT32(sample.Get(), MFSampleExtension_Discontinuity, FALSE), UINT32(TRUE));

  ASSERT_EQ(source->Stop(), S_OK);
  EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamStopped);
  EXPECT_EQ(NextEvent(source.Get()).type, MESourceStopped);
  EXPECT_EQ(stream->RequestSample(nullptr), MF_E_MEDIA_SOURCE_WRONGSTATE);

  ComPtr<IMFMediaStream> again = StartStream(MEUpdatedStream);
  EXPECT_EQ(again.Get(), stream.Get()) << "the same stream, updated";
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  EXPECT_EQ(NextEvent(stream.Get()).type, MEMediaSample);
}

TEST_F(MediaSourceEventsTest, AfterShutdownEveryCallAnswersShutdown) {
  ComPtr<IMFMediaStream> stream = StartStream();
  ASSERT_TRUE(stream);
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);  // the worker may be filling now
  ASSERT_EQ(source->Shutdown(), S_OK);
  ComPtr<IMFPresentationDescriptor> presentation;
  EXPECT_EQ(source->CreatePresentationDescriptor(presentation.Put()), MF_E_SHUTDOWN);
  EXPECT_EQ(source->Stop(), MF_E_SHUTDOWN);
  EXPECT_EQ(source->Pause(), MF_E_SHUTDOWN);
  EXPECT_EQ(source->Shutdown(), MF_E_SHUTDOWN);
  DWORD characteristics = 0;
  EXPECT_EQ(source->GetCharacteristics(&characteristics), MF_E_SHUTDOWN);
  ComPtr<IMFMediaEvent> event;
  EXPECT_EQ(source->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put()), MF_E_SHUTDOWN);
  EXPECT_EQ(stream->RequestSample(nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put()), MF_E_SHUTDOWN);
  ComPtr<IMFMediaSource> owner;
  EXPECT_EQ(stream->GetMediaSource(owner.Put()), MF_E_SHUTDOWN);
  stream.Reset();
  source.Reset();
  EXPECT_EQ(dshow::LiveObjectCount(), 0) << "neither the source nor its stream holds the other any more";
}

TEST_F(MediaSourceEventsTest, ShutdownEndsAWaitingFillAtOnce) {
  // One frame a second: the second request waits most of a second.
  ASSERT_NO_FATAL_FAILURE(ChooseMode({PixelLayout::Nv12, 640, 480, 10000000}));
  ComPtr<IMFMediaStream> stream = StartStream();
  ASSERT_TRUE(stream);
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  ASSERT_EQ(NextEvent(stream.Get()).type, MEMediaSample);
  Sleep(100);
  const ULONGLONG before = GetTickCount64();
  ASSERT_EQ(source->Shutdown(), S_OK);
  const ULONGLONG took = GetTickCount64() - before;
  std::printf("Shutdown with a fill waiting for its second: %llu ms\n", took);
  EXPECT_LT(took, 600u) << "the worker's wait ends when it is told to stop, not when the sample is due";
}

TEST_F(MediaSourceEventsTest, StartsStopsAndRequestsFromSeveralThreadsRaceShutdownSafely) {
  ComPtr<IMFMediaStream> stream = StartStream();
  ASSERT_TRUE(stream);
  ComPtr<IMFMediaStream2> states;
  ASSERT_EQ(stream.As(states), S_OK);
  std::atomic<bool> running{true};
  std::vector<std::thread> threads;
  threads.emplace_back([&] { StartAndStopWhile(running, 0); });  // the application
  threads.emplace_back([&] {  // the Frame Server: the stream's own state
    while (running) {
      states->SetStreamState(MF_STREAM_STATE_RUNNING);
      states->SetStreamState(MF_STREAM_STATE_STOPPED);
    }
  });
  threads.emplace_back([&] {  // the pipeline: requests
    while (running) stream->RequestSample(nullptr);
  });
  threads.emplace_back([&] {  // and their events, drained
    while (running) {
      ComPtr<IMFMediaEvent> event;
      if (FAILED(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put()))) Sleep(1);
      source->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put());
    }
  });
  Sleep(1500);
  EXPECT_EQ(source->Shutdown(), S_OK) << "while every thread is still at it";
  Sleep(100);
  running = false;
  for (std::thread& thread : threads) thread.join();
  stream.Reset();
  states.Reset();
  source.Reset();
  EXPECT_EQ(dshow::LiveObjectCount(), 0);
}


// The application's Start and Stop and the Frame Server's stream state race
// each other on a fresh source each round (so that the first fills, which
// convert the notice into scratch, race too). A stop ends the worker before
// MEStreamStopped goes out, and no worker runs without MEStreamStarted
// before it: in the stream's events no sample follows a stop until the next
// start. Two workers at once broke that, and shared one fill's scratch.
TEST_F(MediaSourceEventsTest, NoSampleFollowsAStopUntilTheNextStartWhileStartsAndStopsRace) {
  int samplesAfterAStop = 0;
  int samples = 0;
  for (int round = 0; round < 12; ++round) {
    if (round > 0) {
      source->Shutdown();
      source.Reset();
      ASSERT_EQ(mfsource::MediaSource::Create(source), S_OK);
    }
    // 10 ms a frame, and a notice to convert to a large frame in every fill's scratch.
    ASSERT_NO_FATAL_FAILURE(ChooseMode({PixelLayout::Nv12, 1920, 1080, 100000}));
    ComPtr<IMFMediaStream> stream = StartStream();
    ASSERT_TRUE(stream);
    ComPtr<IMFMediaStream2> states;
    ASSERT_EQ(stream.As(states), S_OK);
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
    // Runs of up to 15 ms, long enough for samples to go out in some.
    threads.emplace_back([&] { StartAndStopWhile(running, 15); });
    for (DWORD pause : {0, 7}) {
      threads.emplace_back([&, pause] {
        for (DWORD run = 0; running; ++run) {
          states->SetStreamState(MF_STREAM_STATE_RUNNING);
          if (pause != 0) Sleep(run * pause % 16);
          states->SetStreamState(MF_STREAM_STATE_STOPPED);
        }
      });
    }
    threads.emplace_back([&] {
      while (running) {
        if (FAILED(stream->RequestSample(nullptr))) Sleep(0);
      }
    });
    bool stopped = false;
    const ULONGLONG until = GetTickCount64() + 400;
    while (GetTickCount64() < until) {
      ComPtr<IMFMediaEvent> event;
      if (FAILED(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put()))) {
        ComPtr<IMFMediaEvent> sourceEvent;
        source->GetEvent(MF_EVENT_FLAG_NO_WAIT, sourceEvent.Put());
        Sleep(0);
        continue;
      }
      MediaEventType kind = MEUnknown;
      event->GetType(&kind);
      if (kind == MEStreamStopped) stopped = true;
      if (kind == MEStreamStarted) stopped = false;
      if (kind == MEMediaSample) {
        ++samples;
        if (stopped) ++samplesAfterAStop;
      }
    }
    running = false;
    for (std::thread& thread : threads) thread.join();
  }
  std::printf("%d samples in the races\n", samples);
  EXPECT_EQ(samplesAfterAStop, 0);
}

}  // namespace
