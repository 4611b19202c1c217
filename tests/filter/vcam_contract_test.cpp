// The camera from the built DLL's class factory against promises its
// clients and producers rely on: an out-pointer left null gets E_POINTER
// and nothing is allocated for it (counted with an IMallocSpy on COM's task
// allocator); no sample reaches the downstream pin with bytes the camera
// did not fill, even when the downstream allocator's buffers are smaller
// than the connected type's frame (the allocator is Wine's own, behind a
// downstream pin of the test's that asks it for less than it tells the
// camera); and a client's format query tells a producer process, through
// the capture flag, that the camera is in use, however it is answered.
#include <gtest/gtest.h>
#include <dshow.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dshow/com_ptr.h"
#include "dshow/media_type.h"
#include "tests/support/camera_module.h"
#include "tests/support/com_apartment.h"
#include "tests/support/in_use_producer_process.h"
#include "tests/support/stack_com_object.h"
#include "win32/mapped_view.h"
#include "win32/unique_handle.h"

using dshow::ComPtr;

namespace {

const CLSID kCameraClsid = {0x8E14549A, 0xDB61, 0x4309, {0xAA, 0xA1, 0x35, 0x78, 0xE9, 0x27, 0xE9, 0x33}};
constexpr uint8_t kStale = 0xEE;  // what the downstream allocator's buffers hold before the camera fills them

// Counts the task allocator's blocks handed out and freed while registered.
class AllocationCounter : public StackComObject<IMallocSpy> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (iid == IID_IUnknown || iid == IID_IMallocSpy) return Hand(static_cast<IMallocSpy*>(this), result);
    *result = nullptr;
    return E_NOINTERFACE;
  }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* block) override {
    if (block != nullptr) ++outstanding;
    return block;
  }
  void* STDMETHODCALLTYPE PreFree(void* block, BOOL spied) override {
    if (block != nullptr && spied) --outstanding;
    return block;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T size, void** newBlock, BOOL) override {
    *newBlock = block;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override { return block; }
  void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

  std::atomic<long> outstanding{0};
};

// The lines OutputDebugString sends while the object lives, read as a
// debugger-less listener reads them (the DBWIN buffer and its two events).
class DebugOutput {
 public:
  DebugOutput()
      : bufferReady_(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY")),
        dataReady_(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")),
        buffer_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER")),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!bufferReady_ || !dataReady_ || !buffer_ || !stop_) return;
    view_ = win32::MappedView(buffer_.get(), FILE_MAP_READ);
    if (!view_) return;
    listener_ = std::thread([this] {
      const HANDLE waits[] = {stop_.get(), dataReady_.get()};
      for (;;) {
        SetEvent(bufferReady_.get());
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
        const char* text = reinterpret_cast<const char*>(view_.data() + sizeof(DWORD));
        std::lock_guard<std::mutex> guard(lock_);
        text_.append(text, strnlen(text, 4096 - sizeof(DWORD)));
      }
    });
  }
  ~DebugOutput() {
    if (stop_) SetEvent(stop_.get());
    if (listener_.joinable()) listener_.join();
  }
  bool listening() const { return listener_.joinable(); }
  std::string Text() {
    std::lock_guard<std::mutex> guard(lock_);
    return text_;
  }

 private:
  win32::UniqueHandle bufferReady_, dataReady_, buffer_, stop_;
  win32::MappedView view_;
  std::thread listener_;
  std::mutex lock_;
  std::string text_;
};

// Wine's memory allocator behind a front that tells the camera it gives
// what was asked for, or (honest) what it really gives; either way every
// buffer is `bytes` long and starts out stale.
class SmallBufferAllocator : public StackComObject<IMemAllocator> {
 public:
  SmallBufferAllocator(IMemAllocator* real, long bytes, bool honest) : real_(real), bytes_(bytes), honest_(honest) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (iid == IID_IUnknown || iid == IID_IMemAllocator) return Hand(static_cast<IMemAllocator*>(this), result);
    *result = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    ALLOCATOR_PROPERTIES small = *request;
    small.cbBuffer = bytes_;
    HRESULT result = real_->SetProperties(&small, actual);
    if (SUCCEEDED(result) && !honest_) actual->cbBuffer = std::max(actual->cbBuffer, request->cbBuffer);
    return result;
  }
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override {
    return real_->GetProperties(properties);
  }
  HRESULT STDMETHODCALLTYPE Commit() override { return real_->Commit(); }
  HRESULT STDMETHODCALLTYPE Decommit() override { return real_->Decommit(); }
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                      DWORD flags) override {
    HRESULT result = real_->GetBuffer(sample, start, stop, flags);
    BYTE* data = nullptr;
    if (SUCCEEDED(result) && SUCCEEDED((*sample)->GetPointer(&data))) std::memset(data, kStale, (*sample)->GetSize());
    return result;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override { return real_->ReleaseBuffer(sample); }

 private:
  IMemAllocator* real_;
  long bytes_;
  bool honest_;
};

// A downstream input pin that offers its own allocator and records every
// sample it receives: its length and how many of its bytes are still stale.
class RecordingInputPin : public StackComObject<IPin, IMemInputPin> {
 public:
  explicit RecordingInputPin(IMemAllocator* offered) : offered_(offered) {}

  struct Received {
    long length = 0;
    long stale = 0;  // stale bytes within the length
  };
  std::vector<Received> Samples() {
    std::lock_guard<std::mutex> guard(lock_);
    return samples_;
  }
  bool usedOffered() const { return notified_ == offered_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (iid == IID_IUnknown || iid == IID_IPin) return Hand(static_cast<IPin*>(this), result);
    if (iid == IID_IMemInputPin) return Hand(static_cast<IMemInputPin*>(this), result);
    *result = nullptr;
    return E_NOINTERFACE;
  }

  // IPin: enough to be connected to directly and stream.
  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
    *direction = PINDIR_INPUT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override {
    *allocator = offered_;
    offered_->AddRef();  // an out-pointer is the caller's to release
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL) override {
    notified_ = allocator;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
    BYTE* data = nullptr;
    Received received;
    received.length = sample->GetActualDataLength();
    if (SUCCEEDED(sample->GetPointer(&data))) {
      received.stale = long(std::count(data, data + received.length, kStale));
    }
    std::lock_guard<std::mutex> guard(lock_);
    samples_.push_back(received);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override {
    for (*processed = 0; *processed < count; ++*processed) Receive(samples[*processed]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

 private:
  IMemAllocator* offered_;
  IMemAllocator* notified_ = nullptr;
  std::mutex lock_;
  std::vector<Received> samples_;
};

class VCamContractTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    ASSERT_TRUE(module_.loaded());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module_.getClassObject(kCameraClsid, IID_IClassFactory, factory.PutVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter_.PutVoid()), S_OK);
    ASSERT_EQ(filter_->FindPin(L"1", pin_.Put()), S_OK);
    ASSERT_EQ(pin_->QueryInterface(IID_IAMStreamConfig, config_.PutVoid()), S_OK);
  }
  void TearDown() override {
    config_.Reset();
    pin_.Reset();
    filter_.Reset();
    EXPECT_EQ(module_.canUnloadNow(), S_OK) << "something outlived its references";
  }

  // The capability's type of the first mode in `subtype` at `width`.
  AM_MEDIA_TYPE* ModeType(const GUID& subtype, LONG width) {
    int count = 0, size = 0;
    if (config_->GetNumberOfCapabilities(&count, &size) != S_OK) return nullptr;
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps;
      if (config_->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK) continue;
      if (type->subtype == subtype && reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biWidth == width) {
        return type;
      }
      dshow::DeleteMediaType(type);
    }
    return nullptr;
  }

  ComApartment apartment_;
  CameraModule module_;
  ComPtr<IBaseFilter> filter_;
  ComPtr<IPin> pin_;
  ComPtr<IAMStreamConfig> config_;
};

TEST_F(VCamContractTest, ANullOutPointerGetsEPointerAndNothingIsAllocated) {
  AllocationCounter counter;
  ASSERT_EQ(CoRegisterMallocSpy(&counter), S_OK);
  VIDEO_STREAM_CONFIG_CAPS caps;
  BYTE* capsBytes = reinterpret_cast<BYTE*>(&caps);
  struct Case {
    const char* name;
    HRESULT (*call)(IAMStreamConfig*, AM_MEDIA_TYPE**, BYTE*);
    bool passType;  // the type's out-pointer is given; the capabilities' is not
  };
  const Case cases[] = {
      {"GetFormat(null)", [](IAMStreamConfig* c, AM_MEDIA_TYPE**, BYTE*) { return c->GetFormat(nullptr); }, false},
      {"GetStreamCaps without the capabilities",
       [](IAMStreamConfig* c, AM_MEDIA_TYPE** type, BYTE*) { return c->GetStreamCaps(0, type, nullptr); }, true},
      {"GetStreamCaps without the type",
       [](IAMStreamConfig* c, AM_MEDIA_TYPE**, BYTE* bytes) { return c->GetStreamCaps(0, nullptr, bytes); }, false},
      {"GetStreamCaps without either",
       [](IAMStreamConfig* c, AM_MEDIA_TYPE**, BYTE*) { return c->GetStreamCaps(0, nullptr, nullptr); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AM_MEDIA_TYPE* type = nullptr;
    const long before = counter.outstanding;
    EXPECT_EQ(c.call(config_.Get(), c.passType ? &type : nullptr, capsBytes), E_POINTER);
    EXPECT_EQ(type, nullptr) << "no type handed out with a failure";
    EXPECT_EQ(counter.outstanding - before, 0) << "blocks left for a caller who was told the call failed";
    if (type != nullptr) dshow::DeleteMediaType(type);
  }
  // The counter counts: a type handed out is two blocks, freed by the caller.
  AM_MEDIA_TYPE* type = nullptr;
  const long before = counter.outstanding;
  ASSERT_EQ(config_->GetFormat(&type), S_OK);
  EXPECT_EQ(counter.outstanding - before, 2) << "the type and its format block";
  dshow::DeleteMediaType(type);
  EXPECT_EQ(counter.outstanding - before, 0);
  EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
  EXPECT_EQ(counter.References(), 1) << "the spy is let go once every block it saw is freed";
}

// 640 x 480 YUY2 (614 400 bytes a frame, the notice converted into it) into
// buffers of half that: an allocator that says so is refused at connection
// and the camera brings its own; one that claims the full size gets no
// sample with a byte the camera did not fill, and the debug output says why.
TEST_F(VCamContractTest, NoSampleCarriesBytesTheCameraDidNotFill) {
  constexpr long kFrame = 640 * 480 * 2, kSmall = kFrame / 2;
  DebugOutput debug;
  ASSERT_TRUE(debug.listening());
  for (const bool honest : {true, false}) {
    SCOPED_TRACE(honest ? "an allocator that says how small its buffers are" : "one that claims the full size");
    ComPtr<IMemAllocator> real;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               real.PutVoid()),
              S_OK);
    SmallBufferAllocator allocator(real.Get(), kSmall, honest);
    RecordingInputPin sink(&allocator);
    AM_MEDIA_TYPE* type = ModeType(MEDIASUBTYPE_YUY2, 640);
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(pin_->Connect(&sink, type), S_OK);
    dshow::DeleteMediaType(type);
    EXPECT_EQ(sink.usedOffered(), !honest) << "a small allocator that says so is not used";
    ASSERT_EQ(filter_->Run(0), S_OK);
    Sleep(1500);  // dozens of slots at the type's rate
    ASSERT_EQ(filter_->Stop(), S_OK);
    ASSERT_EQ(pin_->Disconnect(), S_OK);
    EXPECT_EQ(sink.References(), 1) << "the camera's pin keeps no reference to the pin it left";
    EXPECT_EQ(allocator.References(), 1) << "nor to the allocator it was offered";
    const std::vector<RecordingInputPin::Received> samples = sink.Samples();
    std::printf("[ figures ] %s: %zu samples received\n", honest ? "honest" : "claiming", samples.size());
    if (honest) {
      EXPECT_GE(samples.size(), 5u) << "the camera's own allocator streams";
    }
    for (const RecordingInputPin::Received& received : samples) {
      ASSERT_EQ(received.length, kFrame) << "a whole frame or no sample";
      // The notice's own bytes may hold the marker here and there; a
      // sample nobody filled holds nothing else.
      ASSERT_LT(received.stale, received.length / 2) << "bytes nobody filled";
    }
  }
  const std::string said = debug.Text();
  EXPECT_NE(said.find("holds 307200 bytes, but a frame of the connected type needs 614400"), std::string::npos)
      << "the debug output said: " << said;
}

// The producer's guide: a client's format query raises the capture flag.
// Queries after the first are served from the one read of the producer's
// header, and must tell the producer all the same.
TEST_F(VCamContractTest, EveryFormatQueryTellsTheProducerTheCameraIsInUse) {
  // The filter made before the producer: its first read comes below.
  InUseProducerProcess producer(1, 640, 480, 7, /*still=*/true, 30000);
  ASSERT_TRUE(producer.ready());
  AM_MEDIA_TYPE* type = ModeType(MEDIASUBTYPE_YUY2, 640);  // reads the producer's header once
  ASSERT_NE(type, nullptr) << "the producer's size is offered";
  dshow::DeleteMediaType(type);
  struct Query {
    const char* name;
    HRESULT (*call)(IAMStreamConfig*);
  };
  const Query queries[] = {
      {"GetNumberOfCapabilities",
       [](IAMStreamConfig* c) {
         int count = 0, size = 0;
         return c->GetNumberOfCapabilities(&count, &size);
       }},
      {"GetStreamCaps",
       [](IAMStreamConfig* c) {
         AM_MEDIA_TYPE* got = nullptr;
         VIDEO_STREAM_CONFIG_CAPS caps;
         const HRESULT result = c->GetStreamCaps(1, &got, reinterpret_cast<BYTE*>(&caps));
         if (got != nullptr) dshow::DeleteMediaType(got);
         return result;
       }},
  };
  for (const Query& query : queries) {
    SCOPED_TRACE(query.name);
    // Nothing streams: once the producer's answer has gone back to "not in
    // use", only this query can bring it back.
    ASSERT_TRUE(producer.WaitUntilIdle(10000)) << "the producer's in-use window passes";
    EXPECT_EQ(query.call(config_.Get()), S_OK);
    EXPECT_TRUE(producer.WaitUntilInUse(3000)) << "the producer learns that a client asks";
  }
}

}  // namespace
