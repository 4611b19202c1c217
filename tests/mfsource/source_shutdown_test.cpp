// IMFMediaSource::Shutdown's contract, through the built DLL's class
// factory as the Frame Server makes the source: once the source is shut
// down, every method of the source and of its stream but IUnknown's
// answers MF_E_SHUTDOWN, whichever interface it is on (the event
// generator, the source and its extension, IKsControl, IMFGetService, the
// stream and its second interface).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dshow/com_ptr.h"
#include "mfsource/frame_server_interfaces.h"
#include "tests/mfsource/source_reader_support.h"
#include "tests/support/camera_module.h"
#include "tests/support/com_apartment.h"
#include "tests/support/stack_com_object.h"

using dshow::ComPtr;

namespace {

// Camera 1's Media Foundation source class.
const CLSID kSourceClsid = {0xF4959070, 0xC4EC, 0x4420, {0x83, 0x1E, 0x20, 0x9A, 0x26, 0x7E, 0x13, 0xC7}};

// An event callback that is never called: a shut-down generator takes no
// request for one.
class UnusedCallback : public StackComObject<IMFAsyncCallback> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (iid == IID_IUnknown || iid == IID_IMFAsyncCallback) return Hand(static_cast<IMFAsyncCallback*>(this), result);
    *result = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult*) override { return S_OK; }
};

struct Call {
  const char* name;
  std::function<HRESULT()> call;
};

// The generator's four methods on `generator`.
std::vector<Call> EventGeneratorCalls(IMFMediaEventGenerator* generator, IMFAsyncCallback* callback,
                                      IMFAsyncResult* result) {
  return {
      {"GetEvent",
       [=] {
         ComPtr<IMFMediaEvent> event;
         return generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Put());
       }},
      {"BeginGetEvent", [=] { return generator->BeginGetEvent(callback, nullptr); }},
      {"EndGetEvent",
       [=] {
         ComPtr<IMFMediaEvent> event;
         return generator->EndGetEvent(result, event.Put());
       }},
      {"QueueEvent", [=] { return generator->QueueEvent(MEUnknown, GUID_NULL, S_OK, nullptr); }},
  };
}

TEST(SourceShutdownTest, AfterShutdownEveryMethodOfTheSourceAndItsStreamAnswersShutdown) {
  ComApartment com(COINIT_MULTITHREADED);
  // The DLL goes after Media Foundation is shut down, whose work queues may
  // still call into the source until then.
  CameraModule module;
  ASSERT_TRUE(module.loaded());
  MediaFoundation mf;
  ASSERT_EQ(mf.result(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(module.getClassObject(kSourceClsid, IID_IClassFactory, factory.PutVoid()), S_OK);
  ComPtr<IMFActivate> activate;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMFActivate, activate.PutVoid()), S_OK);
  ComPtr<IMFMediaSource> source;
  ASSERT_EQ(activate->ActivateObject(IID_IMFMediaSource, source.PutVoid()), S_OK);

  // Started once, so that the stream exists and is reached as a pipeline
  // reaches it: through MENewStream.
  ComPtr<IMFPresentationDescriptor> presentation;
  ASSERT_EQ(source->CreatePresentationDescriptor(presentation.Put()), S_OK);
  PROPVARIANT now;
  PropVariantInit(&now);
  ASSERT_EQ(source->Start(presentation.Get(), &GUID_NULL, &now), S_OK);
  ComPtr<IMFMediaStream> stream;
  for (int i = 0; i < 4 && !stream; ++i) {
    ComPtr<IMFMediaEvent> event;
    ASSERT_EQ(source->GetEvent(0, event.Put()), S_OK);
    MediaEventType type = MEUnknown;
    event->GetType(&type);
    if (type != MENewStream) continue;
    PROPVARIANT value;
    PropVariantInit(&value);
    ASSERT_EQ(event->GetValue(&value), S_OK);
    ASSERT_EQ(value.vt, VT_UNKNOWN);
    value.punkVal->QueryInterface(IID_IMFMediaStream, stream.PutVoid());
    PropVariantClear(&value);
  }
  ASSERT_TRUE(stream) << "MENewStream carried the stream";
  ComPtr<IMFMediaSourceEx> sourceEx;
  ComPtr<IKsControl> controls;
  ComPtr<IMFGetService> services;
  ComPtr<IMFMediaStream2> stream2;
  ASSERT_EQ(source->QueryInterface(IID_IMFMediaSourceEx, sourceEx.PutVoid()), S_OK);
  ASSERT_EQ(source->QueryInterface(__uuidof(IKsControl), controls.PutVoid()), S_OK);
  ASSERT_EQ(source->QueryInterface(IID_IMFGetService, services.PutVoid()), S_OK);
  ASSERT_EQ(stream->QueryInterface(__uuidof(IMFMediaStream2), stream2.PutVoid()), S_OK);
  UnusedCallback callback;
  ComPtr<IMFAsyncResult> asyncResult;
  ASSERT_EQ(MFCreateAsyncResult(nullptr, &callback, nullptr, asyncResult.Put()), S_OK);

  ASSERT_EQ(source->Shutdown(), S_OK);

  KSPROPERTY property = {};
  ULONG returned = 0;
  std::vector<Call> calls;
  for (Call& c : EventGeneratorCalls(source.Get(), &callback, asyncResult.Get())) calls.push_back(c);
  const std::vector<Call> sourceCalls = {
      {"GetCharacteristics",
       [&] {
         DWORD characteristics = 0;
         return source->GetCharacteristics(&characteristics);
       }},
      {"CreatePresentationDescriptor",
       [&] {
         ComPtr<IMFPresentationDescriptor> descriptor;
         return source->CreatePresentationDescriptor(descriptor.Put());
       }},
      {"Start", [&] { return source->Start(presentation.Get(), &GUID_NULL, &now); }},
      {"Stop", [&] { return source->Stop(); }},
      {"Pause", [&] { return source->Pause(); }},
      {"Shutdown again", [&] { return source->Shutdown(); }},
      {"GetSourceAttributes",
       [&] {
         ComPtr<IMFAttributes> attributes;
         return sourceEx->GetSourceAttributes(attributes.Put());
       }},
      {"GetStreamAttributes",
       [&] {
         ComPtr<IMFAttributes> attributes;
         return sourceEx->GetStreamAttributes(0, attributes.Put());
       }},
      {"SetD3DManager", [&] { return sourceEx->SetD3DManager(nullptr); }},
      {"KsProperty", [&] { return controls->KsProperty(&property, sizeof property, nullptr, 0, &returned); }},
      {"KsMethod",
       [&] { return controls->KsMethod(reinterpret_cast<PKSMETHOD>(&property), sizeof property, nullptr, 0, &returned); }},
      {"KsEvent",
       [&] { return controls->KsEvent(reinterpret_cast<PKSEVENT>(&property), sizeof property, nullptr, 0, &returned); }},
      {"GetService",
       [&] {
         void* service = nullptr;
         return services->GetService(GUID_NULL, IID_IUnknown, &service);
       }},
  };
  calls.insert(calls.end(), sourceCalls.begin(), sourceCalls.end());
  for (Call& c : EventGeneratorCalls(stream.Get(), &callback, asyncResult.Get())) calls.push_back(c);
  const std::vector<Call> streamCalls = {
      {"stream GetMediaSource",
       [&] {
         ComPtr<IMFMediaSource> owner;
         return stream->GetMediaSource(owner.Put());
       }},
      {"stream GetStreamDescriptor",
       [&] {
         ComPtr<IMFStreamDescriptor> descriptor;
         return stream->GetStreamDescriptor(descriptor.Put());
       }},
      {"stream RequestSample", [&] { return stream->RequestSample(nullptr); }},
      {"stream SetStreamState", [&] { return stream2->SetStreamState(MF_STREAM_STATE_RUNNING); }},
      {"stream GetStreamState",
       [&] {
         MF_STREAM_STATE state = MF_STREAM_STATE_STOPPED;
         return stream2->GetStreamState(&state);
       }},
  };
  calls.insert(calls.end(), streamCalls.begin(), streamCalls.end());
  for (size_t i = 0; i < calls.size(); ++i) {
    // The first four are the source's event generator, the four after the
    // stream's ones the stream's.
    const bool streams = i >= 4 + sourceCalls.size();
    EXPECT_EQ(calls[i].call(), MF_E_SHUTDOWN) << (streams ? "stream " : "source ") << calls[i].name;
  }
  EXPECT_EQ(calls.size(), 26u) << "every method of every interface but IUnknown's";

  // IUnknown still answers.
  ComPtr<IMFMediaSource> again;
  EXPECT_EQ(controls->QueryInterface(IID_IMFMediaSource, again.PutVoid()), S_OK);

  // A request refused for the shutdown keeps nothing of the caller's.
  asyncResult.Reset();
  EXPECT_EQ(callback.References(), 1) << "a shut-down generator keeps no callback";
}

}  // namespace
