#include "mfsource/sample_buffer_pool.h"

#include <algorithm>

#include "mfsource/media_sample.h"

namespace mfsource {
namespace {

// True when the pool's reference is the buffer's only one. Media
// Foundation's buffers keep real counts, and a client that has released
// its sample cannot take a new reference to the buffer inside it.
bool OnlyThePoolHolds(IMFMediaBuffer* buffer) {
  buffer->AddRef();
  return buffer->Release() == 1;
}

}  // namespace

size_t SampleBufferPool::KeptBuffers(size_t frameBytes) {
  constexpr size_t kKeptBytes = size_t(256) << 20;
  const size_t fit = frameBytes == 0 ? 32 : kKeptBytes / frameBytes;
  return std::clamp<size_t>(fit, 4, 32);
}

HRESULT SampleBufferPool::Take(const CameraMode& mode, dshow::ComPtr<IMFMediaBuffer>& buffer) {
  if (mode.layout != mode_.layout || mode.width != mode_.width || mode.height != mode_.height) {
    kept_.clear();
    mode_ = mode;
    limit_ = KeptBuffers(SampleFormatOf(mode).imageSize);
  }
  for (const dshow::ComPtr<IMFMediaBuffer>& candidate : kept_) {
    if (OnlyThePoolHolds(candidate.Get())) {
      buffer = candidate;
      return S_OK;
    }
  }
  HRESULT result = CreateSampleBuffer(mode, buffer);
  if (FAILED(result)) return result;
  ++made_;
  if (kept_.size() < limit_) kept_.push_back(buffer);
  return result;
}

}  // namespace mfsource
