// What a camera's frame region holds now, read as a client's filter reads
// it: whether there is a frame, and the frame as a top-down picture.
#pragma once

#include <cstring>
#include <optional>

#include "exchange/camera_identity.h"
#include "exchange/frame_geometry.h"
#include "exchange/frame_region_reader.h"
#include "producer_app/sources/video_frame.h"

// The region's frame when it holds a top-down RGB32 one (what the
// application sends); nothing for "no frame" or no region.
inline std::optional<producer_app::VideoFrame> RegionFrame(FrameRegionReader& reader) {
  std::optional<producer_app::VideoFrame> frame;
  reader.VisitFrame([&](const FrameRegionHeader& header, const uint8_t* bytes, size_t available) {
    const std::optional<FrameGeometry> geometry = GeometryOfHeader(header);
    if (!geometry || geometry->layout != PixelLayout::Rgb32 || geometry->height >= 0) return;
    producer_app::VideoFrame picture;
    picture.Resize(geometry->width, -geometry->height);
    if (available < picture.bgrx.size() || size_t(header.dataLength) != picture.bgrx.size()) return;
    std::memcpy(picture.bgrx.data(), bytes, picture.bgrx.size());
    picture.sequence = uint32_t(header.frameCounter);
    frame = std::move(picture);
  });
  return frame;
}

// True when the region says "no frame" (or is gone): clients show the notice.
inline bool RegionSaysNoFrame(FrameRegionReader& reader) {
  const std::optional<FrameRegionHeader> header = reader.ReadFrameHeader();
  return !header || !GeometryOfHeader(*header).has_value();
}

// Polls `condition` every 20 ms for at most `timeoutMs`; true once it holds.
template <typename Condition>
bool WaitUntil(Condition&& condition, unsigned timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(20);
  }
}
