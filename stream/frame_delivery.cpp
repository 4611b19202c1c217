#include "stream/frame_delivery.h"

#include <algorithm>
#include <cstring>

#include "exchange/capture_flag.h"
#include "stream/placeholder_frame.h"

HRESULT FillVideoSample(IMediaSample* sample, REFERENCE_TIME frameInterval, REFERENCE_TIME& streamTime,
                        FrameRegionReader& reader) {
  REFERENCE_TIME start = streamTime;
  streamTime += frameInterval;
  REFERENCE_TIME stop = streamTime;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);

  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer))) buffer = nullptr;
  const long actualLength = sample->GetActualDataLength();
  const long size = sample->GetSize();
  const size_t capacity = buffer != nullptr && size > 0 ? static_cast<size_t>(size) : 0;

  reader.currentFormat.dataLength = 0;
  const FrameSnapshot& snapshot = reader.ReadNextFrame();

  if (snapshot.dataLength != 0) {
    RaiseCaptureFlag();
    // byteCount is what was copied out: no more than dataLength, none for a
    // negative one, and never beyond the region.
    const size_t count = actualLength != 0 ? std::min(snapshot.byteCount, capacity) : 0;
    if (count > 0) std::memcpy(buffer, snapshot.bytes.get(), count);
  } else {
    const auto placeholder = CurrentPlaceholderFrame();
    const uint32_t pictureBytes = placeholder->width * placeholder->height * 4u;
    const size_t count = std::min({static_cast<size_t>(pictureBytes), placeholder->pixels.size(), capacity});
    if (count > 0) std::memcpy(buffer, placeholder->pixels.data(), count);
  }
  return S_OK;
}
