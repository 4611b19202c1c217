#include "mfsource/source_frames.h"

#include <new>

#include "filter/owner_picture.h"
#include "stream/frame_pacer.h"

namespace {

bool AnnouncesFrame(FrameRegionReader& reader) {
  const std::optional<FrameRegionHeader> header = reader.ReadFrameHeader();
  return header && header->dataLength != 0;
}

}  // namespace

SourceFrames::SourceFrames(const CameraIdentity& camera) : camera_(camera) {}

void SourceFrames::Start() {
  if (!global_) global_.reset(new (std::nothrow) GlobalFrameRegion(nullptr, camera_));
  if (global_ && !global_->ok()) global_.reset();
  // Read again at every start, as the filter's pin does: the owner may have
  // chosen another picture since (decoded once while its file stays the same).
  const std::shared_ptr<const PlaceholderFrame> picture = OwnerPicture(camera_);
  globalStream_.SetPlaceholder(picture);
  localStream_.SetPlaceholder(picture);
  nextChoice_ = 0;
  globalStream_.Restart();
  localStream_.Restart();
}

void SourceFrames::Choose(int64_t now) {
  if (now < nextChoice_) return;
  nextChoice_ = now + kGlobalMirrorCheckInterval;
  // Only a region with a frame is worth a switch; with none, the stream
  // stays where it is, so that a producer coming back shows at once.
  FrameStream* chosen = current_;
  if (global_ && AnnouncesFrame(globalReader_)) {
    chosen = &globalStream_;
  } else if (AnnouncesFrame(localReader_)) {
    chosen = &localStream_;
  }
  if (chosen == current_) return;
  chosen->Restart();
  current_ = chosen;
  switched_ = true;
}

FrameStream::Sample SourceFrames::Next(uint8_t* data, size_t capacity, const SampleFormat& format, int64_t interval,
                                       HANDLE stop) {
  const int64_t now = MonotonicNow();
  if (global_) global_->MarkRead();
  Choose(now);
  FrameStream::Sample sample = current_->Next(data, capacity, format, interval, stop);
  if (sample.deliver && switched_) {
    sample.discontinuity = true;
    switched_ = false;
  }
  return sample;
}
