// A small source filter built on the layer, for testing the layer: one
// output pin offering one 320 x 240 RGB32 type; sample n is filled with the
// byte n & 0xFF and stamped n * kFrameTime .. (n + 1) * kFrameTime.
#pragma once

#include <atomic>

#include "dshow/source.h"
#include "dshow/source_stream.h"

extern const CLSID kClsidPatternSource;

// How the stream ends: never, with S_FALSE, with E_FAIL, or by throwing
// from FillBuffer (a fault the layer must keep from the client).
enum class PatternEnding { Never, EndOfStream, Error, Throw };

class PatternStream;

class PatternSource : public dshow::CSource {
 public:
  static constexpr REFERENCE_TIME kFrameTime = 333333;
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;

  // For the factory template: a new filter with a count of 0.
  static dshow::CUnknown* CALLBACK CreateInstance(IUnknown* outer, HRESULT* result);
  PatternSource(IUnknown* outer, HRESULT* result);

  PatternStream* stream() const { return stream_; }

 private:
  PatternStream* stream_;
};

class PatternStream : public dshow::CSourceStream {
 public:
  PatternStream(HRESULT* result, PatternSource* filter);

  // FillBuffer returns S_FALSE or E_FAIL once this many samples were filled.
  void EndAfter(int samples, PatternEnding ending) {
    endAfter_ = samples;
    ending_ = ending;
  }
  // GetMediaType throws std::bad_alloc, as memory that runs out would.
  void ThrowFromTypeQueries(bool doThrow) { throwFromTypes_ = doThrow; }
  int threadStarts() const { return threadStarts_; }
  int requestedBuffers() const { return requestedBuffers_; }

  HRESULT GetMediaType(dshow::CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* memAllocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;

 private:
  std::atomic<int> endAfter_{-1};
  std::atomic<PatternEnding> ending_{PatternEnding::Never};
  std::atomic<bool> throwFromTypes_{false};
  std::atomic<int> threadStarts_{0};
  std::atomic<int> requestedBuffers_{0};
  int sampleIndex_ = 0;  // streaming thread only
};
