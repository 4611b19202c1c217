#include "sdk/src/global_region_mirror.h"

#include <algorithm>
#include <cstring>

#include "exchange/frame_counter.h"
#include "stream/frame_pacer.h"
#include "win32/mutex_ownership.h"
#include "win32/section_size.h"

namespace {

// The source's stamp, read whole on x86 too, where a 64-bit load is two
// (the view is read-only, so no interlocked read can be used): two reads
// that agree were not torn by a store between them.
int64_t ReadStamp(const win32::MappedView& view) {
  const volatile int64_t* stamp = &reinterpret_cast<const GlobalSourceState*>(view.data())->lastReadAt;
  for (;;) {
    const int64_t first = *stamp;
    if (*stamp == first) return first;
  }
}

// The stamp of a source that reads now; 0 for none.
int64_t ReadingSourceStamp(const win32::MappedView& view, int64_t now) {
  const auto* state = reinterpret_cast<const GlobalSourceState*>(view.data());
  if (state->version != kGlobalSourceStateVersion) return 0;
  const int64_t stamp = ReadStamp(view);
  return stamp != 0 && now - stamp < kGlobalSourceIdleAfter ? stamp : 0;
}

}  // namespace

void GlobalRegionMirror::Write(const FrameRegionHeader& header, const uint8_t* frame, size_t frameBytes) {
  const int64_t now = MonotonicNow();
  if (now >= nextCheck_) Check(now);
  if (!attached()) return;
  if (CopyIn(header, frame, frameBytes)) lastHeader_ = header;
}

void GlobalRegionMirror::Poll(const FrameRegionHeader& header, const uint8_t* frame, size_t frameBytes) {
  const int64_t now = MonotonicNow();
  if (now < nextCheck_) return;
  const bool wasAttached = attached();
  Check(now);
  // Only a numbered frame, as Write copies only those.
  if (!attached() || wasAttached || header.numberingTag != kFrameNumberingTag || header.dataLength == 0) return;
  if (CopyIn(header, frame, frameBytes)) lastHeader_ = header;
}

void GlobalRegionMirror::Check(int64_t now) {
  nextCheck_ = now + kGlobalMirrorCheckInterval;
  sourceReadAt_ = 0;
  if (!stateView_) {
    state_.reset(OpenFileMappingW(kProducerStateAccess, FALSE, camera_.globalSourceState));
    if (state_) stateView_ = win32::MappedView(state_.get(), FILE_MAP_READ);
    if (!stateView_) {
      state_.reset();
      return;
    }
  }
  sourceReadAt_ = ReadingSourceStamp(stateView_, now);
  const bool reads = sourceReadAt_ != 0;
  if (reads && !attached()) Attach();
  if (!reads && attached()) Detach();
  if (!reads) {
    // The block goes too, so that a source made later is found afresh.
    stateView_ = win32::MappedView();
    state_.reset();
  }
}

void GlobalRegionMirror::Attach() {
  // Only what the source grants producers; nothing is created here, so no
  // producer makes (and secures) a name before the source.
  region_.reset(OpenFileMappingW(kProducerRegionAccess, FALSE, camera_.globalFrame.region));
  mutex_.reset(OpenMutexW(kProducerMutexAccess, FALSE, camera_.globalFrame.mutex));
  if (region_) regionView_ = win32::MappedView(region_.get(), FILE_MAP_WRITE | FILE_MAP_READ);
  if (!regionView_ || !mutex_) {
    regionView_ = win32::MappedView();
    region_.reset();
    mutex_.reset();
    return;
  }
  regionSize_ = win32::SectionSize(region_.get(), regionView_);
  signal_.emplace(camera_.globalFrame, kProducerEventAccess);
}

void GlobalRegionMirror::Detach() {
  // A source that starts reading again shows the notice until frames come,
  // not a picture from before.
  FrameRegionHeader noFrame = lastHeader_;
  noFrame.frameCounter = int32_t(NextFrameCounter(uint32_t(lastHeader_.frameCounter)));
  noFrame.dataLength = 0;
  CopyIn(noFrame, nullptr, 0);
  // A source made later has events of its own.
  signal_.reset();
  regionView_ = win32::MappedView();
  region_.reset();
  mutex_.reset();
  regionSize_ = 0;
}

bool GlobalRegionMirror::CopyIn(const FrameRegionHeader& header, const uint8_t* frame, size_t frameBytes) {
  if (regionSize_ < sizeof header) return false;
  const uint32_t counter = uint32_t(header.frameCounter);
  if (counter != 0) signal_->BeforeWriting(counter);
  {
    win32::MutexOwnership lock(mutex_.get(), kSharedMutexTimeoutMs);
    if (!lock.owned()) return false;
    std::memcpy(regionView_.data(), &header, sizeof header);
    if (frame != nullptr) {
      std::memcpy(regionView_.data() + sizeof header, frame, std::min(regionSize_ - sizeof header, frameBytes));
    }
  }
  if (counter != 0) signal_->AfterWriting(counter);
  return true;
}
