// A real capture graph around a source filter: Wine's filter graph, its
// Sample Grabber (which records every sample it sees) and its Null
// Renderer. Used by every test that streams.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "dshow/com_ptr.h"
#include "devices/qedit_classes.h"


struct ObservedSample {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  HRESULT timeResult = E_FAIL;
  bool syncPoint = false;
  bool discontinuity = false;
  long size = 0;
  long actualLength = 0;
  uint64_t hash = 0;      // FNV-1a over the whole buffer (GetSize bytes)
  uint8_t firstByte = 0;
  double arrivalMs = 0;   // when the grabber saw it, on a monotonic clock
  int64_t arrivalCounter = 0;  // the same moment on the performance counter
  uint64_t leadingBytes = 0;   // the buffer's first eight bytes, also without keepBytes
  int64_t threadCpu = 0;       // with RecordThreadTimes: the CPU time (100 ns) the source's streaming thread has had
};

uint64_t HashBytes(const uint8_t* bytes, size_t count);

inline constexpr uint8_t kClientEditByte = 0x5A;

class CaptureGraph {
 public:
  // Builds the graph; the source's first output pin is connected directly
  // to the grabber, which takes any video type. Check ok() afterwards.
  // With keepBytes false only times and sizes are recorded: the grabber's
  // callback runs on the source's streaming thread, and hashing and copying
  // big frames there would slow the stream being measured. With
  // `connectWith` the source connects with that type, as ConnectDirect
  // with a client's type does.
  explicit CaptureGraph(IBaseFilter* source, bool keepBytes = true, const AM_MEDIA_TYPE* connectWith = nullptr);
  ~CaptureGraph();

  HRESULT result() const { return result_; }
  IGraphBuilder* graph() const { return graph_.Get(); }
  IMediaControl* control() const { return control_.Get(); }
  IPin* sourcePin() const { return sourcePin_.Get(); }

  // Waits until `count` samples have been seen since the last Clear, or the
  // timeout ends; true when they arrived.
  bool WaitForSamples(size_t count, DWORD timeoutMs);
  std::vector<ObservedSample> Samples();
  // The bytes of the newest sample.
  std::vector<uint8_t> LastSampleBytes();
  void Clear();
  // The event code that ended the stream (EC_COMPLETE, EC_ERRORABORT...)
  // or 0 when none came within the timeout.
  long WaitForCompletion(DWORD timeoutMs);
  // True when the graph's event queue delivers `code` within the timeout;
  // other events on the way are dropped.
  bool WaitForEvent(long code, DWORD timeoutMs);
  AM_MEDIA_TYPE ConnectedType();
  // The grabber's callback spends this long on every sample, as a heavy
  // client does; and once, on the next sample, blocks for `stallMs`.
  void SetSampleDelay(DWORD delayMs);
  void StallOnce(DWORD stallMs);
  // From the next sample on, the callback draws over the first 64 bytes of
  // each sample in place (kClientEditByte), after recording it, as apps
  // that add an overlay do.
  void EditInPlace();
  // From the next sample on, each records the CPU time of the thread it
  // arrives on, which is the source's streaming thread.
  void RecordThreadTimes();

 private:
  class Callback;

  HRESULT result_ = E_FAIL;
  dshow::ComPtr<IGraphBuilder> graph_;
  dshow::ComPtr<IMediaControl> control_;
  dshow::ComPtr<IBaseFilter> grabberFilter_;
  dshow::ComPtr<ISampleGrabber> grabber_;
  dshow::ComPtr<IBaseFilter> renderer_;
  dshow::ComPtr<IPin> sourcePin_;
  Callback* callback_ = nullptr;
};

// An empty filter graph with a capture graph builder working on it.
struct BuilderGraph {
  dshow::ComPtr<IGraphBuilder> graph;
  dshow::ComPtr<ICaptureGraphBuilder2> builder;
};
HRESULT CreateBuilderGraph(BuilderGraph& result);

// First pin of the filter in the given direction.
dshow::ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION direction);
