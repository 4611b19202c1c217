/*
 * Builds a DirectShow graph around the caller's device, runs it until enough samples have arrived
 * or the time is up, and hands back copies of them. The graph delivers samples on its streaming
 * thread while the caller blocks in Wait, so the two meet in the collector's frame list under one
 * mutex. Setup is a single chain that stops at its first failure, leaving that step's name and
 * HRESULT in the Capture.
 */
#include "tools/probe/capture.h"

#include <qedit.h>

#include <condition_variable>
#include <mutex>

#include "dshow/com_ptr.h"
#include "devices/grabber_callback.h"
#include "devices/qedit_classes.h"

namespace {

class Collector final : public GrabberCallback {
 public:
  explicit Collector(size_t wanted) : wanted_(wanted) {}
  // The sample's buffer goes back to its allocator after this returns, so the bytes are copied
  // out, and before the lock is taken to keep the locked part short. A sample without a readable
  // buffer still counts as a frame, with empty bytes.
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
    CapturedFrame frame;
    frame.arrivedMs = GetTickCount();
    sample->GetTime(&frame.start, &frame.stop);
    BYTE* buffer = nullptr;
    if (SUCCEEDED(sample->GetPointer(&buffer)) && buffer != nullptr) {
      frame.bytes.assign(buffer, buffer + sample->GetActualDataLength());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames_.size() < wanted_) frames_.push_back(std::move(frame));
    if (frames_.size() >= wanted_) done_.notify_all();
    return S_OK;
  }

  std::vector<CapturedFrame> Wait(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers frames that came before the wait began as well as spurious wakeups. On
    // a timeout the frames so far are returned, perhaps none.
    done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return frames_.size() >= wanted_; });
    return std::move(frames_);
  }

 private:
  const size_t wanted_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<CapturedFrame> frames_;
};

}  // namespace

void CaptureFrames(IBaseFilter* device, int count, DWORD timeoutMs, Capture& capture) {
  auto step = [&](const char* name, HRESULT hr) {
    capture.result = hr;
    capture.failedStep = name;
    return SUCCEEDED(hr);
  };
  dshow::ComPtr<IGraphBuilder> graph;
  dshow::ComPtr<ICaptureGraphBuilder2> builder;
  dshow::ComPtr<IBaseFilter> grabberFilter, renderer;
  dshow::ComPtr<ISampleGrabber> grabber;
  dshow::ComPtr<IMediaControl> control;
  dshow::ComPtr<IMediaFilter> clockless;
  // Declared after the interface pointers, so it is destroyed before they release the graph. The
  // grabber must therefore drop its callback on every way out.
  Collector collector(size_t(count > 0 ? count : 1));
  AM_MEDIA_TYPE anyVideo = {};
  anyVideo.majortype = MEDIATYPE_Video;
  // The order matters: the grabber's media type limits what RenderStream may connect, and the
  // connected type exists only afterwards. Callback method 0 selects SampleCB.
  if (!step("creating the filter graph", CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                          IID_IGraphBuilder, graph.PutVoid())) ||
      !step("creating the capture graph builder",
            CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                             builder.PutVoid())) ||
      !step("joining builder and graph", builder->SetFiltergraph(graph.Get())) ||
      !step("creating the sample grabber", CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                                            IID_IBaseFilter, grabberFilter.PutVoid())) ||
      !step("creating the null renderer", CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                                           IID_IBaseFilter, renderer.PutVoid())) ||
      !step("setting up the grabber", grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.PutVoid())) ||
      !step("setting up the grabber", grabber->SetMediaType(&anyVideo)) ||
      !step("setting up the grabber", grabber->SetCallback(&collector, 0)) ||
      !step("adding the device", graph->AddFilter(device, L"Device")) ||
      !step("adding the grabber", graph->AddFilter(grabberFilter.Get(), L"Grabber")) ||
      !step("adding the renderer", graph->AddFilter(renderer.Get(), L"Renderer")) ||
      !step("connecting the capture pin", builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device,
                                                                grabberFilter.Get(), renderer.Get())) ||
      !step("reading the connected type", grabber->GetConnectedMediaType(&capture.type)) ||
      !step("turning off the clock", graph->QueryInterface(IID_IMediaFilter, clockless.PutVoid())) ||
      !step("turning off the clock", clockless->SetSyncSource(nullptr)) ||
      !step("starting", graph->QueryInterface(IID_IMediaControl, control.PutVoid())) ||
      !step("starting", control->Run())) {
    if (grabber) grabber->SetCallback(nullptr, 0);
    return;
  }
  capture.frames = collector.Wait(timeoutMs);
  // Stopping first ends streaming, so no SampleCB is running when the callback is cleared and the
  // collector goes away.
  control->Stop();
  grabber->SetCallback(nullptr, 0);
  graph->RemoveFilter(device);
  // Also set after a timeout, so callers must look at the number of frames.
  capture.result = S_OK;
  capture.failedStep = "";
}
