// The modes a client may choose: every layout, size and rate the pin can
// fill, as a plain list built from one read of the producer's header. It
// knows nothing of DirectShow types, so any client-facing source (the
// DirectShow pin, a Media Foundation stream) can offer the same list.
//
// Threads: the table is a pure function of its argument; the header read
// takes the reader's locks for its own duration only (see
// FrameRegionReader), so any thread may call either.
#pragma once

#include <cstdint>
#include <vector>

#include "exchange/current_format.h"
#include "exchange/frame_geometry.h"
#include "exchange/frame_region_reader.h"

// Frame intervals in 100-ns units. No client may make the streaming thread
// fill faster than the shortest, or state a pace slower than the longest;
// a type or header stating none (0 or less) gets the camera's own 42 ms.
constexpr int64_t kShortestModeInterval = 100000;   // 10 ms
constexpr int64_t kLongestModeInterval = 10000000;  // 1 s
constexpr int64_t kDefaultModeInterval = 420000;    // 42 ms

// The smallest frame a client may ask for; the largest is bounded by
// IsUsableGeometry (kLargestFrameSide a side).
constexpr int32_t kSmallestModeWidth = 80;
constexpr int32_t kSmallestModeHeight = 60;

struct StreamMode {
  FrameGeometry geometry;
  int64_t interval;  // 100-ns units, within kShortestModeInterval..kLongestModeInterval

  bool operator==(const StreamMode& other) const {
    return geometry == other.geometry && interval == other.interval;
  }
  bool operator!=(const StreamMode& other) const { return !(*this == other); }
};

// Raises the capture flag and reads the producer's header once: the
// header's size, pixel format and rate, or 1280 x 720 RGB32 at 42 ms while
// the producer announces no usable frame. Everything in the result comes
// from that one read.
CurrentFormat RefreshCurrentFormat(FrameRegionReader& reader, DWORD mutexTimeoutMs = kSharedMutexTimeoutMs);

// What a header read says: its size, pixel format and rate when it
// describes a frame, else (or without a header) the fallback.
CurrentFormat FormatOfHeader(const std::optional<FrameRegionHeader>& header);

// The distinct modes, the producer's own first: its layout and size, then
// every uncompressed layout at that size, then each common size from 4K
// down to 320 x 240 (the producer's layout first within each). A compressed
// layout is offered only at the producer's own size, since the pin cannot
// make compressed frames. Without a producer frame the format is the
// fallback, 1280 x 720 RGB32. Every mode carries the format's interval.
std::vector<StreamMode> BuildModeTable(const CurrentFormat& format);

// The first mode of the table: the producer's own layout, size and rate.
StreamMode ProducerMode(const CurrentFormat& format);

// The steps in which a layout's sides may grow: 2 where pixel pairs (or
// row pairs) share chroma, 1 otherwise.
int32_t WidthStep(PixelLayout layout);
int32_t HeightStep(PixelLayout layout);

// The interval a producer header states, or 42 ms when it states none
// within 10 ms .. 1 s.
int64_t IntervalOfHeader(int32_t headerInterval);
