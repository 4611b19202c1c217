#include "stream/frame_delivery.h"

#include <algorithm>
#include <cstring>

#include "exchange/capture_flag.h"

namespace {

bool IsCompressedFormat(const SampleFormat& format) { return IsCompressed(format.geometry.layout); }

}  // namespace

HRESULT FrameDelivery::Fill(IMediaSample* sample, const SampleFormat& format, REFERENCE_TIME frameInterval,
                            REFERENCE_TIME& streamTime) {
  REFERENCE_TIME start = streamTime;
  streamTime += frameInterval;
  REFERENCE_TIME stop = streamTime;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);

  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) data = nullptr;
  const long size = sample->GetSize();
  const Buffer out{data, data != nullptr && size > 0 ? static_cast<size_t>(size) : 0};

  // The fill sets every sample's length itself, so a length left at 0 by an
  // earlier use of the same buffer says nothing about this one.
  const ReadResult read = ReadProducerFrame(format, out);
  if (read.producerFrame) RaiseCaptureFlag();
  switch (read.outcome) {
    case Outcome::Untouched:
      return S_OK;
    case Outcome::NoFrame:
      FillWithoutFrame(sample, format, out);
      if (IsCompressedFormat(format)) return S_OK;
      break;
    case Outcome::Convert:
      converter_.Convert(read.geometry, frame_.bytes.get(), format.geometry, out.data);
      break;
    case Outcome::Copied:
      if (IsCompressedFormat(format)) {
        lastCompressed_.geometry = format.geometry;
        lastCompressed_.bytes.assign(out.data, out.data + read.copied);
        sample->SetActualDataLength(static_cast<long>(read.copied));
        return S_OK;
      }
      break;
  }
  sample->SetActualDataLength(static_cast<long>(std::min(format.imageSize, out.capacity)));
  return S_OK;
}

FrameDelivery::ReadResult FrameDelivery::ReadProducerFrame(const SampleFormat& format, const Buffer& out) {
  ReadResult result;
  const FrameGeometry& target = format.geometry;
  reader_.VisitFrame([&](const FrameRegionHeader& header, const uint8_t* frame, size_t available) {
    if (header.dataLength == 0) return;
    result.producerFrame = true;
    if (out.data == nullptr) {
      result.outcome = Outcome::Untouched;
      return;
    }
    // Anything the header cannot describe, or a frame shorter than its own
    // layout, shows the placeholder: never read past what the region holds.
    const std::optional<FrameGeometry> geometry = GeometryOfHeader(header);
    if (!geometry) return;
    const size_t frameBytes = std::min<size_t>(size_t(header.dataLength), available);
    if (*geometry == target) {
      if (!IsCompressed(target.layout) && frameBytes < FrameLayoutBytes(target)) return;
      // A compressed frame cut short, by the region or the buffer, would be
      // a broken one.
      if (IsCompressed(target.layout) && (frameBytes < size_t(header.dataLength) || frameBytes > out.capacity)) {
        return;
      }
      result.copied = std::min(frameBytes, out.capacity);
      std::memcpy(out.data, frame, result.copied);
      result.outcome = Outcome::Copied;
      return;
    }
    if (IsCompressed(geometry->layout) || IsCompressed(target.layout)) return;
    const size_t needed = FrameLayoutBytes(*geometry);
    if (frameBytes < needed) return;
    if (out.capacity < FrameLayoutBytes(target) || !frame_.Reserve(needed)) {
      result.outcome = Outcome::Untouched;
      return;
    }
    // Converting takes longer than copying, so the mutex is held for a copy
    // only and the conversion runs after it is released.
    std::memcpy(frame_.bytes.get(), frame, needed);
    result.geometry = *geometry;
    result.outcome = Outcome::Convert;
  });
  return result;
}

void FrameDelivery::FillWithoutFrame(IMediaSample* sample, const SampleFormat& format, const Buffer& out) {
  if (!IsCompressedFormat(format)) {
    CopyPlaceholder(format, out);
    return;
  }
  // No compressed picture of our own exists: repeat what the client last
  // got, and before anything, send no bytes at all.
  size_t count = 0;
  if (lastCompressed_.geometry == format.geometry && out.data != nullptr) {
    count = std::min(lastCompressed_.bytes.size(), out.capacity);
    std::memcpy(out.data, lastCompressed_.bytes.data(), count);
  }
  sample->SetActualDataLength(static_cast<long>(count));
}

void FrameDelivery::CopyPlaceholder(const SampleFormat& format, const Buffer& out) {
  const std::shared_ptr<const PlaceholderFrame> picture = CurrentPlaceholderFrame();
  const size_t pictureBytes = size_t(picture->width) * picture->height * 4;
  if (out.data == nullptr || pictureBytes == 0 || picture->pixels.size() < pictureBytes) return;
  // Rows as the resource stores them, which is how a bottom-up RGB32 frame
  // shows the notice.
  const FrameGeometry stored{PixelLayout::Rgb32, int32_t(picture->width), int32_t(picture->height)};
  if (stored == format.geometry) {
    std::memcpy(out.data, picture->pixels.data(), std::min(pictureBytes, out.capacity));
    return;
  }
  const size_t targetBytes = FrameLayoutBytes(format.geometry);
  if (out.capacity < targetBytes) return;
  if (placeholder_.source != picture || placeholder_.geometry != format.geometry) {
    placeholder_.bytes.resize(targetBytes);
    converter_.Convert(stored, picture->pixels.data(), format.geometry, placeholder_.bytes.data());
    placeholder_.source = picture;
    placeholder_.geometry = format.geometry;
  }
  std::memcpy(out.data, placeholder_.bytes.data(), targetBytes);
}
