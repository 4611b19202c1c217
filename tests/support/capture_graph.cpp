/*
 * Streams a source filter through a grabber into a renderer that discards the samples, and lets a
 * test wait for and inspect what passed. The streaming thread enters SampleCB, which records a
 * sample under the callback's mutex and signals arrived; WaitForSamples, Samples, LastSampleBytes
 * and Clear take the same mutex from the test's thread. The delay, stall, edit and CPU-time
 * switches are atomics, so they can change while samples flow. The constructor only connects the
 * filters, so a test starts the stream through control(), and the destructor stops it before the
 * callback is deleted.
 */
#include "tests/support/capture_graph.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include "devices/grabber_callback.h"

// XOR comes before the multiply, so the order of the bytes matters; the product wraps modulo 2^64.
// A count of 0 returns the starting value.
uint64_t HashBytes(const uint8_t* bytes, size_t count) {
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

namespace {

// Kernel plus user time of the calling thread in 100 ns units, so it must run on the thread being
// measured. 0 also stands for a failed query.
int64_t ThreadCpu() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
  auto ticks = [](const FILETIME& time) { return (int64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; };
  return ticks(kernel) + ticks(user);
}

}  // namespace

// Owned by CaptureGraph through a raw pointer and deleted in its destructor. samples and lastBytes
// may be touched only with mutex held.
class CaptureGraph::Callback final : public GrabberCallback {
 public:
  explicit Callback(bool keepBytes) : keepBytes_(keepBytes) {}

  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
    ObservedSample seen;
    // Both clocks are read before the hashing and copying below, so that work does not count
    // towards this sample's arrival.
    seen.arrivalMs = std::chrono::duration<double, std::milli>(
                         std::chrono::steady_clock::now().time_since_epoch()).count();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    seen.arrivalCounter = counter.QuadPart;
    seen.timeResult = sample->GetTime(&seen.start, &seen.stop);
    // A "no" is S_FALSE, which SUCCEEDED would take for a yes, hence the comparison with S_OK.
    seen.syncPoint = sample->IsSyncPoint() == S_OK;
    seen.discontinuity = sample->IsDiscontinuity() == S_OK;
    seen.size = sample->GetSize();
    seen.actualLength = sample->GetActualDataLength();
    if (recordThreadTimes) seen.threadCpu = ThreadCpu();
    BYTE* buffer = nullptr;
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(sample->GetPointer(&buffer)) && buffer != nullptr && seen.size >= 8) {
      std::memcpy(&seen.leadingBytes, buffer, sizeof seen.leadingBytes);
    }
    if (keepBytes_ && buffer != nullptr && seen.size > 0) {
      seen.hash = HashBytes(buffer, seen.size);
      seen.firstByte = buffer[0];
      bytes.assign(buffer, buffer + seen.size);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      samples.push_back(seen);
      // Without keepBytes this leaves lastBytes empty. The previous sample's buffer ends up in the
      // local vector and is freed after the lock is released.
      lastBytes.swap(bytes);
      arrived.notify_all();
    }
    // After everything was recorded: what the client drew is not seen here.
    if (editInPlace && buffer != nullptr && seen.size >= 64) std::memset(buffer, kClientEditByte, 64);
    // The exchange hands the stall to one sample only: with delay 10 and stall 200, this call
    // sleeps 210 ms and the next 10. Sleeping outside the lock lets waiting tests read the sample
    // meanwhile.
    const DWORD stall = stallMs.exchange(0);
    Sleep(delayMs + stall);
    return S_OK;
  }

  std::atomic<DWORD> delayMs{0};
  std::atomic<DWORD> stallMs{0};
  std::atomic<bool> editInPlace{false};
  std::atomic<bool> recordThreadTimes{false};

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<ObservedSample> samples;
  std::vector<uint8_t> lastBytes;

 private:
  const bool keepBytes_;
};

// Stops at the first failure, so result may then be partly filled.
HRESULT CreateBuilderGraph(BuilderGraph& result) {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                result.graph.PutVoid());
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                          result.builder.PutVoid());
  }
  if (SUCCEEDED(hr)) hr = result.builder->SetFiltergraph(result.graph.Get());
  return hr;
}

dshow::ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  dshow::ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put()))) return {};
  for (;;) {
    dshow::ComPtr<IPin> pin;
    if (pins->Next(1, pin.Put(), nullptr) != S_OK) return {};
    PIN_DIRECTION pinDirection;
    if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction) return pin;
  }
}

CaptureGraph::CaptureGraph(IBaseFilter* source, bool keepBytes, const AM_MEDIA_TYPE* connectWith)
    : callback_(new Callback(keepBytes)) {
  // Stores failures only; result_ turns S_OK at the very end, once both connections are made.
  auto step = [this](HRESULT hr) {
    if (FAILED(hr)) result_ = hr;
    return SUCCEEDED(hr);
  };
  if (!step(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             graph_.PutVoid())) ||
      !step(graph_.As(control_)) ||
      !step(CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             grabberFilter_.PutVoid())) ||
      !step(grabberFilter_.As(grabber_)) ||
      !step(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             renderer_.PutVoid()))) {
    return;
  }
  AM_MEDIA_TYPE anyVideo = {};
  anyVideo.majortype = MEDIATYPE_Video;
  // Method 0 selects SampleCB, which gets the sample itself with its times and flags, rather than
  // BufferCB.
  if (!step(grabber_->SetMediaType(&anyVideo)) || !step(grabber_->SetCallback(callback_, 0)) ||
      !step(graph_->AddFilter(source, L"Source")) || !step(graph_->AddFilter(grabberFilter_.Get(), L"Grabber")) ||
      !step(graph_->AddFilter(renderer_.Get(), L"Renderer"))) {
    return;
  }
  sourcePin_ = FindPin(source, PINDIR_OUTPUT);
  auto grabberIn = FindPin(grabberFilter_.Get(), PINDIR_INPUT);
  auto grabberOut = FindPin(grabberFilter_.Get(), PINDIR_OUTPUT);
  auto rendererIn = FindPin(renderer_.Get(), PINDIR_INPUT);
  if (!sourcePin_ || !grabberIn || !grabberOut || !rendererIn) {
    result_ = E_NOINTERFACE;
    return;
  }
  // The source side goes first, because that connection settles the type the grabber passes on to
  // the renderer.
  if (!step(graph_->ConnectDirect(sourcePin_.Get(), grabberIn.Get(), connectWith)) ||
      !step(graph_->ConnectDirect(grabberOut.Get(), rendererIn.Get(), nullptr))) {
    return;
  }
  // Samples go out as fast as the source makes them, not on a clock.
  dshow::ComPtr<IMediaFilter> mediaFilter;
  if (SUCCEEDED(graph_.As(mediaFilter))) mediaFilter->SetSyncSource(nullptr);
  result_ = S_OK;
}

CaptureGraph::~CaptureGraph() {
  // Stopping comes first so that no sample is in SampleCB when the callback is deleted. The null
  // checks cover a constructor that returned early.
  if (control_) control_->Stop();
  if (grabber_) grabber_->SetCallback(nullptr, 0);
  if (graph_) {
    dshow::ComPtr<IEnumFilters> filters;
    // Removing the filters breaks the graph's references to the source.
    std::vector<dshow::ComPtr<IBaseFilter>> all;
    // Collected first and removed afterwards, since changing the graph puts its enumerator out of
    // sync.
    if (SUCCEEDED(graph_->EnumFilters(filters.Put()))) {
      for (;;) {
        dshow::ComPtr<IBaseFilter> filter;
        if (filters->Next(1, filter.Put(), nullptr) != S_OK) break;
        all.push_back(filter);
      }
    }
    for (auto& filter : all) graph_->RemoveFilter(filter.Get());
  }
  sourcePin_.Reset();
  renderer_.Reset();
  grabber_.Reset();
  grabberFilter_.Reset();
  control_.Reset();
  graph_.Reset();
  delete callback_;
}

bool CaptureGraph::WaitForSamples(size_t count, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(callback_->mutex);
  // The predicate is tested before waiting, so samples already recorded count and a count of 0
  // returns true at once.
  return callback_->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return callback_->samples.size() >= count; });
}

std::vector<ObservedSample> CaptureGraph::Samples() {
  std::lock_guard<std::mutex> lock(callback_->mutex);
  return callback_->samples;
}

std::vector<uint8_t> CaptureGraph::LastSampleBytes() {
  std::lock_guard<std::mutex> lock(callback_->mutex);
  return callback_->lastBytes;
}

void CaptureGraph::Clear() {
  std::lock_guard<std::mutex> lock(callback_->mutex);
  callback_->samples.clear();
  callback_->lastBytes.clear();
}

long CaptureGraph::WaitForCompletion(DWORD timeoutMs) {
  dshow::ComPtr<IMediaEvent> events;
  if (FAILED(graph_->QueryInterface(IID_IMediaEvent, events.PutVoid()))) return 0;
  long code = 0;
  if (events->WaitForCompletion(static_cast<long>(timeoutMs), &code) != S_OK) return 0;
  return code;
}

bool CaptureGraph::WaitForEvent(long wanted, DWORD timeoutMs) {
  dshow::ComPtr<IMediaEvent> events;
  if (FAILED(graph_->QueryInterface(IID_IMediaEvent, events.PutVoid()))) return false;
  const DWORD deadline = GetTickCount() + timeoutMs;
  for (;;) {
    // The unsigned difference read as signed survives the tick counter's wrap: deadline 100 and
    // now 2^32 - 100 leave 200 ms. INFINITE would give -1 and return false at once.
    const LONG left = static_cast<LONG>(deadline - GetTickCount());
    if (left <= 0) return false;
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // Wine's queue can wake with nothing in it and answer E_ABORT early.
    if (events->GetEvent(&code, &param1, &param2, left) != S_OK) {
      Sleep(5);
      continue;
    }
    // Frees what the event's parameters may hold, for unwanted events too.
    events->FreeEventParams(code, param1, param2);
    if (code == wanted) return true;
  }
}

// The caller owns the returned type's format block and must free it.
AM_MEDIA_TYPE CaptureGraph::ConnectedType() {
  AM_MEDIA_TYPE type = {};
  grabber_->GetConnectedMediaType(&type);
  return type;
}

void CaptureGraph::SetSampleDelay(DWORD delayMs) { callback_->delayMs = delayMs; }

// A second call before the next sample replaces the first stall; they do not add up.
void CaptureGraph::StallOnce(DWORD stallMs) { callback_->stallMs = stallMs; }

void CaptureGraph::EditInPlace() { callback_->editInPlace = true; }

void CaptureGraph::RecordThreadTimes() { callback_->recordThreadTimes = true; }
