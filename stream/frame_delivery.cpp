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
                                HANDLE cancel) {
  FillOutcome outcome;
  pendingKeep_.pending = false;  // the last picture was not kept: its buffer is gone
  if (data == nullptr) capacity = 0;
  const bool compressed = IsCompressed(format.geometry.layout);
  const ReadResult read = ReadProducerFrame(format, data, capacity, mutexTimeoutMs, cancel);
  outcome.producerFrame = read.producerFrame;
  if (read.read != Read::Unread) lastRead_ = read.counter;
  switch (read.read) {
    case Read::Unread:
    case Read::SameFrame:
      if (Repeat(format, data, capacity, outcome)) return outcome;
      break;
    case Read::Convert:
      if (!converter_.Convert(read.geometry, source_.data(), format.geometry, data)) {
        CountAllocationFailure();
        break;
      }
      [[fallthrough]];
    case Read::Copied: {
      outcome.length = compressed ? read.copied : format.imageSize;
      if (compressed && format.geometry.layout == PixelLayout::H264 && read.counter != 0) {
        outcome.syncPoint = HoldsH264IdrPicture(data, outcome.length);
      }
      outcome.counterGap = IsFrameCounterGap(lastCounter_, read.counter);
      lastCounter_ = read.counter;
      KeepOutput(format, read.header, outcome.length);
      return outcome;
    }
    case Read::NoFrame:
      break;
  }
  if (compressed) {
    // A compressed connection without a frame of its own: the last one it
    // was sent again, or before any, no bytes.
    RepeatOutput(format, data, capacity, outcome);
  } else {
    FillWithPlaceholder(format, data, capacity, outcome);
  }
  return outcome;
}

FrameDelivery::ReadResult FrameDelivery::ReadProducerFrame(const SampleFormat& format, uint8_t* data,
                                                           size_t capacity, DWORD timeoutMs, HANDLE cancel) {
  ReadResult result = ReadUnderMutex(format, data, capacity, timeoutMs, cancel, CopyAt::AfterRelease);
  if (result.pending.bytes == 0) return result;
  // A numbered frame is copied after the producer's mutex is released, so
  // that several clients copy the same frame at once and the producer never
  // waits for a copy. Every write of a numbering producer changes the
  // counter, so the header unchanged afterwards means nothing was written
  // meanwhile; otherwise the newest frame is read again under the mutex.
  std::memcpy(result.pending.to, result.pending.from, result.pending.bytes);
  bool unchanged = false;
  const bool checked = reader_.VisitFrame(
      [&](const FrameRegionHeader& header, const uint8_t*, size_t) {
        unchanged = std::memcmp(&header, &result.header, sizeof header) == 0;
      },
      timeoutMs, cancel);
  if (unchanged) return result;
  if (!checked) return Unread();
  return ReadUnderMutex(format, data, capacity, timeoutMs, cancel, CopyAt::UnderMutex);
}

FrameDelivery::ReadResult FrameDelivery::ReadUnderMutex(const SampleFormat& format, uint8_t* data, size_t capacity,
                                                        DWORD timeoutMs, HANDLE cancel, CopyAt copyAt) {
  ReadResult result;
  const FrameGeometry& target = format.geometry;
  const bool visited = reader_.VisitFrame(
      [&](const FrameRegionHeader& header, const uint8_t* frame, size_t available) {
        result.counter = uint32_t(header.frameCounter);
        if (header.dataLength == 0) return;
        result.producerFrame = true;
        if (capacity == 0) return;
        // The frame the client already has, in the form it has it: nothing
        // to read or convert again.
        if (result.counter != 0 && !lastWasPlaceholder_ && output_.valid &&
            output_.geometry == target && SameFrameHeader(output_.source, header)) {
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
          if (!IsCompressed(target.layout) && (frameBytes < format.imageSize || capacity < format.imageSize)) return;
          // A compressed frame cut short, by the region or the buffer, would
          // be a broken one.
          if (IsCompressed(target.layout) && (frameBytes < size_t(header.dataLength) || frameBytes > capacity)) {
            return;
          }
          result.copied = IsCompressed(target.layout) ? frameBytes : format.imageSize;
          copy(data, result.copied);
          result.read = Read::Copied;
          return;
        }
        if (IsCompressed(geometry->layout) || IsCompressed(target.layout)) return;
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
        result.read = Read::Convert;
      },
      timeoutMs, cancel);
  if (!visited) result = Unread();
  return result;
}

bool FrameDelivery::Repeat(const SampleFormat& format, uint8_t* data, size_t capacity, FillOutcome& outcome) {
  if (lastWasPlaceholder_) {
    if (IsCompressed(format.geometry.layout)) return false;
    FillWithPlaceholder(format, data, capacity, outcome);
    outcome.repeated = true;
    return true;
  }
  return RepeatOutput(format, data, capacity, outcome);
}

bool FrameDelivery::RepeatOutput(const SampleFormat& format, uint8_t* data, size_t capacity, FillOutcome& outcome) {
  if (!output_.valid || output_.geometry != format.geometry || output_.length > capacity) return false;
  std::memcpy(data, output_.bytes.data(), output_.length);
  outcome.length = output_.length;
  outcome.repeated = true;
  return true;
}

void FrameDelivery::KeepOutput(const SampleFormat& format, const FrameRegionHeader& source, size_t length) {
  lastWasPlaceholder_ = false;
  output_.valid = false;  // until the picture is kept after delivery
  pendingKeep_ = {true, format.geometry, source, length};
}

void FrameDelivery::KeepDelivered(const uint8_t* data) {
  if (!pendingKeep_.pending || data == nullptr) return;
  pendingKeep_.pending = false;
  output_.valid = output_.bytes.Reserve(pendingKeep_.length);
  if (!output_.valid) return;  // nothing to repeat; the next read goes to the region again
  std::memcpy(output_.bytes.data(), data, pendingKeep_.length);
  output_.geometry = pendingKeep_.geometry;
  output_.source = pendingKeep_.source;
  output_.length = pendingKeep_.length;
}

void FrameDelivery::FillWithPlaceholder(const SampleFormat& format, uint8_t* data, size_t capacity,
                                        FillOutcome& outcome) {
  outcome.repeated = lastWasPlaceholder_;
  lastWasPlaceholder_ = true;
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
