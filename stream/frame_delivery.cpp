#include "stream/frame_delivery.h"

#include <algorithm>
#include <cstring>

#include "exchange/frame_counter.h"
#include "stream/h264_sync_point.h"

namespace {

// The numbers a later frame of another producer would be told apart by,
// should it carry the same counter.
bool SameFrameHeader(const FrameRegionHeader& a, const FrameRegionHeader& b) {
  return a.frameCounter == b.frameCounter && a.width == b.width && a.height == b.height &&
         a.dataLength == b.dataLength && a.formatCode == b.formatCode;
}

}  // namespace

FrameDelivery::ReadResult FrameDelivery::Unread() {
  ReadResult result;
  result.read = Read::Unread;
  return result;
}

FillOutcome FrameDelivery::Fill(uint8_t* data, size_t capacity, const SampleFormat& format, DWORD mutexTimeoutMs,
                                HANDLE cancel, uint32_t knownWhole) {
  FillOutcome outcome;
  if (data == nullptr) capacity = 0;
  if (RepeatUnchanged(format, data, capacity, outcome)) return outcome;
  const bool compressed = IsCompressed(format.geometry.layout);
  ReadResult read = ReadProducerFrame(format, data, capacity, mutexTimeoutMs, cancel, knownWhole);
  if (read.read == Read::Unread) {
    // A numbered frame is there that this fill cannot show: when a later
    // fill shows another instead, the client lost it.
    const uint32_t newest = reader_.PeekFrameCounter();
    if (newest != 0 && newest != shown_.counter) missed_ = newest;
    if (Repeat(format, data, capacity, outcome)) return outcome;
    // The frame the client had was in the region, and the producer is
    // writing over it: the frame it is writing is the only whole picture
    // left, and worth the protocol's own wait.
    if (showing_ == Showing::Frame && shown_.inRegion != nullptr && mutexTimeoutMs < kSharedMutexTimeoutMs) {
      read = ReadProducerFrame(format, data, capacity, kSharedMutexTimeoutMs, cancel, 0);
    }
  }
  outcome.producerFrame = read.producerFrame;
  if (read.read != Read::Unread) lastRead_ = read.counter;
  switch (read.read) {
    case Read::Unread:
    case Read::SameFrame:
      if (Repeat(format, data, capacity, outcome)) return outcome;
      break;
    case Read::Convert:
      ForgetKept();
      if (!kept_.Reserve(format.imageSize) ||
          !converter_.Convert(read.geometry, source_.data(), format.geometry, kept_.data())) {
        CountAllocationFailure();
        break;
      }
      [[fallthrough]];
    case Read::InKept:
      std::memcpy(data, kept_.data(), read.length);
      [[fallthrough]];
    case Read::InSample:
      Show(read, format, read.read == Read::InSample ? data : kept_.data(), outcome);
      return outcome;
    case Read::NoFrame:
      break;
  }
  if (compressed) {
    // A compressed connection without a frame of its own: the last one it
    // was sent again, or before any, no bytes.
    RepeatShown(format, data, capacity, outcome);
  } else {
    FillWithPlaceholder(format, data, capacity, outcome);
  }
  return outcome;
}

void FrameDelivery::Show(const ReadResult& read, const SampleFormat& format, const uint8_t* bytes,
                         FillOutcome& outcome) {
  const bool compressed = IsCompressed(format.geometry.layout);
  outcome.length = read.length;
  if (compressed && format.geometry.layout == PixelLayout::H264 && read.counter != 0) {
    // Looked for in the camera's own copy, never in the sample's buffer.
    outcome.syncPoint = HoldsH264IdrPicture(bytes, outcome.length);
  }
  // A compressed stream cannot be decoded across a skipped frame; an
  // uncompressed one only loses what the client's rate would have shown.
  const bool lost = compressed ? IsFrameCounterGap(lastCounter_, read.counter)
                               : IsFrameCounterBack(lastCounter_, read.counter) ||
                                     (missed_ != 0 && read.counter != missed_);
  outcome.discontinuity = lost || showing_ == Showing::Placeholder;
  missed_ = 0;
  lastCounter_ = read.counter;
  showing_ = Showing::Frame;
  shown_ = {true, format.geometry, read.header, read.counter, read.length, outcome.syncPoint,
            read.read == Read::InSample ? read.frame : nullptr};
}

FrameDelivery::ReadResult FrameDelivery::ReadProducerFrame(const SampleFormat& format, uint8_t* data,
                                                           size_t capacity, DWORD timeoutMs, HANDLE cancel,
                                                           uint32_t knownWhole) {
  ReadResult result;
  // A frame known whole needs no visit to the mutex (two round trips to
  // the system) to be read; the copy is checked by its number all the same.
  const bool readWhole = ReadKnownWhole(knownWhole, format, data, capacity, result);
  if (!readWhole) result = ReadUnderMutex(format, data, capacity, timeoutMs, cancel, CopyAt::AfterRelease);
  if (result.pending.bytes == 0) {
    if (!readWhole || result.read != Read::NoFrame) return result;
    // Nothing to copy, known whole or not: what the mutex says goes.
    return ReadUnderMutex(format, data, capacity, timeoutMs, cancel, CopyAt::AfterRelease);
  }
  // A numbered frame is copied after the producer's mutex is released, so
  // that several clients copy the same frame at once and the producer never
  // waits for a copy. A numbering producer writes a new number before any
  // byte of its next frame, so the number unchanged after the copy means
  // nothing was written meanwhile; otherwise the newest frame is read
  // again under the mutex.
  std::memcpy(result.pending.to, result.pending.from, result.pending.bytes);
  if (reader_.PeekFrameCounter() == result.counter) return result;
  return ReadUnderMutex(format, data, capacity, timeoutMs, cancel, CopyAt::UnderMutex);
}

FrameDelivery::ReadResult FrameDelivery::ReadUnderMutex(const SampleFormat& format, uint8_t* data, size_t capacity,
                                                        DWORD timeoutMs, HANDLE cancel, CopyAt copyAt) {
  ReadResult result;
  const bool visited = reader_.VisitFrame(
      [&](const FrameRegionHeader& header, const uint8_t* frame, size_t available) {
        Examine(header, frame, available, format, data, capacity, copyAt, result);
      },
      timeoutMs, cancel);
  if (!visited) result = Unread();
  return result;
}

bool FrameDelivery::ReadKnownWhole(uint32_t knownWhole, const SampleFormat& format, uint8_t* data, size_t capacity,
                                   ReadResult& result) {
  // Only after a numbered frame of this connection, whose header the new
  // one must repeat; a compressed frame's length changes with every frame.
  if (knownWhole == 0 || IsCompressed(format.geometry.layout) || showing_ != Showing::Frame || !shown_.valid ||
      shown_.counter == 0) {
    return false;
  }
  result = ReadResult();
  return reader_.VisitWholeFrame(knownWhole, shown_.source,
                                 [&](const FrameRegionHeader& header, const uint8_t* frame, size_t available) {
                                   Examine(header, frame, available, format, data, capacity, CopyAt::AfterRelease,
                                           result);
                                 });
}

void FrameDelivery::Examine(const FrameRegionHeader& header, const uint8_t* frame, size_t available,
                            const SampleFormat& format, uint8_t* data, size_t capacity, CopyAt copyAt,
                            ReadResult& result) {
  const FrameGeometry& target = format.geometry;
  const bool compressedTarget = IsCompressed(target.layout);
  result.counter = FrameNumberOf(header);
  if (header.dataLength == 0) return;
  result.producerFrame = true;
  if (capacity == 0) return;
  // The frame the client already has, in the form it has it: nothing
  // to read or convert again.
  if (result.counter != 0 && showing_ == Showing::Frame && shown_.valid && shown_.geometry == target &&
      SameFrameHeader(shown_.source, header)) {
    result.read = Read::SameFrame;
    return;
  }
  // Anything the header cannot describe, or a frame shorter than its
  // own layout, shows the placeholder: never read past what the
  // region holds.
  const std::optional<FrameGeometry> geometry = GeometryOfHeader(header);
  if (!geometry) return;
  const size_t frameBytes = std::min<size_t>(size_t(header.dataLength), available);
  result.header = header;
  // An older producer's frames cannot be told apart, so they are
  // copied while its mutex is held.
  const bool copyNow = copyAt == CopyAt::UnderMutex || result.counter == 0;
  auto copy = [&](uint8_t* to, size_t bytes) {
    if (copyNow) {
      std::memcpy(to, frame, bytes);
    } else {
      result.pending = {to, frame, bytes};
    }
  };
  if (*geometry == target) {
    if (!compressedTarget && (frameBytes < format.imageSize || capacity < format.imageSize)) return;
    // A compressed frame cut short, by the region or the buffer, would
    // be a broken one.
    if (compressedTarget && (frameBytes < size_t(header.dataLength) || frameBytes > capacity)) return;
    result.length = compressedTarget ? frameBytes : format.imageSize;
    if (!compressedTarget && result.counter != 0) {
      // Repeats copy it from the region again while its number stands.
      copy(data, result.length);
      result.frame = frame;
      result.read = Read::InSample;
      return;
    }
    // The camera's own copy, which repeats come from.
    if (!kept_.Reserve(result.length)) {
      CountAllocationFailure();
      return;
    }
    ForgetKept();
    copy(kept_.data(), result.length);
    result.read = Read::InKept;
    return;
  }
  if (IsCompressed(geometry->layout) || compressedTarget) return;
  const size_t needed = FrameLayoutBytes(*geometry);
  if (frameBytes < needed || capacity < format.imageSize) return;
  if (!source_.Reserve(needed)) {
    CountAllocationFailure();
    return;
  }
  // Converting takes longer than copying, so the mutex is held for a
  // copy at most and the conversion runs after it is released.
  copy(source_.data(), needed);
  result.geometry = *geometry;
  result.length = format.imageSize;
  result.read = Read::Convert;
}

bool FrameDelivery::RepeatUnchanged(const SampleFormat& format, uint8_t* data, size_t capacity,
                                    FillOutcome& outcome) {
  if (showing_ != Showing::Frame || !shown_.valid || shown_.counter == 0) return false;
  if (reader_.PeekFrameCounter() != shown_.counter) return false;
  return RepeatShown(format, data, capacity, outcome);
}

bool FrameDelivery::Repeat(const SampleFormat& format, uint8_t* data, size_t capacity, FillOutcome& outcome) {
  if (showing_ == Showing::Placeholder) {
    if (IsCompressed(format.geometry.layout)) return false;
    FillWithPlaceholder(format, data, capacity, outcome);
    return true;
  }
  return RepeatShown(format, data, capacity, outcome);
}

bool FrameDelivery::RepeatShown(const SampleFormat& format, uint8_t* data, size_t capacity, FillOutcome& outcome) {
  if (!shown_.valid || shown_.geometry != format.geometry || shown_.length > capacity) return false;
  if (shown_.inRegion != nullptr) {
    // Whole only while the header holds its number, before and after.
    if (reader_.PeekFrameCounter() != shown_.counter) return false;
    std::memcpy(data, shown_.inRegion, shown_.length);
    if (reader_.PeekFrameCounter() != shown_.counter) return false;
  } else {
    std::memcpy(data, kept_.data(), shown_.length);
  }
  outcome.length = shown_.length;
  outcome.producerFrame = true;
  outcome.repeated = true;
  outcome.syncPoint = shown_.syncPoint;
  if (shown_.counter != 0) lastRead_ = shown_.counter;
  return true;
}

void FrameDelivery::FillWithPlaceholder(const SampleFormat& format, uint8_t* data, size_t capacity,
                                        FillOutcome& outcome) {
  outcome.repeated = showing_ == Showing::Placeholder;
  outcome.discontinuity = showing_ == Showing::Frame;
  showing_ = Showing::Placeholder;
  outcome.length = std::min(format.imageSize, capacity);
  const std::shared_ptr<const PlaceholderFrame> picture =
      ownPlaceholder_ != nullptr ? ownPlaceholder_ : CurrentPlaceholderFrame();
  const size_t pictureBytes = size_t(picture->width) * picture->height * 4;
  if (data == nullptr || pictureBytes == 0 || picture->pixels.size() < pictureBytes) return;
  // Rows as the resource stores them, which is how a bottom-up RGB32 frame
  // shows the notice.
  const FrameGeometry stored{PixelLayout::Rgb32, int32_t(picture->width), int32_t(picture->height)};
  if (stored == format.geometry) {
    std::memcpy(data, picture->pixels.data(), std::min(pictureBytes, capacity));
    return;
  }
  if (capacity < format.imageSize) return;
  if (placeholder_.source != picture || placeholder_.geometry != format.geometry) {
    placeholder_.source.reset();
    if (!placeholder_.bytes.Reserve(format.imageSize) ||
        !converter_.Convert(stored, picture->pixels.data(), format.geometry, placeholder_.bytes.data())) {
      CountAllocationFailure();
      return;
    }
    placeholder_.source = picture;
    placeholder_.geometry = format.geometry;
  }
  std::memcpy(data, placeholder_.bytes.data(), format.imageSize);
}
