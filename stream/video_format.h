// The pin's video format descriptor: the DirectShow media type of a mode
// (see stream/mode_table.h for the modes and the header read), and which
// types the pin can fill.
//
// Threads: keeps no state; every function works on what it is given, so
// calls from several client threads may overlap.
#pragma once

#include <dshow.h>

#include <optional>

#include "dshow/media_type.h"
#include "exchange/current_format.h"
#include "exchange/frame_geometry.h"
#include "exchange/frame_region_reader.h"
#include "stream/mode_table.h"

constexpr REFERENCE_TIME kFrameInterval = kDefaultModeInterval;  // 42 ms
constexpr int32_t kFallbackWidth = 1280;
constexpr int32_t kFallbackHeight = 720;

// No client may make the streaming thread fill faster than this, or state
// a pace slower than the longest.
constexpr REFERENCE_TIME kShortestFrameInterval = kShortestModeInterval;  // 10 ms
constexpr REFERENCE_TIME kLongestFrameInterval = kLongestModeInterval;    // 1 s

// The type of a mode: video, FORMAT_VideoInfo, the mode's subtype, size and
// AvgTimePerFrame, biSizeImage and lSampleSize the exact bytes of a frame
// (for compressed layouts, the bitmap size of the mode's bit count), and
// the bit rate of that size at that rate. Fails with E_OUTOFMEMORY,
// writing nothing, when the format block cannot be had.
HRESULT BuildModeMediaType(const StreamMode& mode, dshow::CMediaType& type);

// The type of the producer's own mode, the first of the table.
HRESULT BuildVideoMediaType(const CurrentFormat& format, dshow::CMediaType& type);

// True for the one kind of type the pin can stream: video, FORMAT_VideoInfo,
// a format block of at least 88 bytes.
bool HasVideoInfoBlock(const AM_MEDIA_TYPE& type);

// What a type with a VIDEOINFOHEADER block asks the pin to fill: the
// layout and size of its frames, or nothing for a subtype the camera does
// not stream or sizes that layout does not allow. YUV rows are top-down
// whatever the sign of biHeight.
std::optional<FrameGeometry> GeometryOfType(const AM_MEDIA_TYPE& type);

// S_OK when the pin can fill samples of this type: a VIDEOINFOHEADER
// block, a subtype and sizes the camera streams, and a frame interval from
// 10 ms to 1 s (or none: 0 or less). For an uncompressed type biSizeImage
// is the client's to leave stale or 0: the pin counts a frame's bytes
// itself. A compressed type must state a biSizeImage of at least a byte.
// VFW_E_INVALIDMEDIATYPE otherwise.
HRESULT CheckFillableType(const AM_MEDIA_TYPE& type);

// The mode a fillable type asks for, its interval paced as PacingInterval
// does; nothing for a type CheckFillableType refuses.
std::optional<StreamMode> ModeOfType(const AM_MEDIA_TYPE& type);

// The pin's own copy of a fillable type: the client's type with, for an
// uncompressed layout, biSizeImage and lSampleSize set to the exact bytes
// of its frame (whatever the client's fields said). Compressed types are
// copied as they are.
HRESULT CopyWithExactSizes(const AM_MEDIA_TYPE& type, dshow::CMediaType& copy);

// The interval samples are paced and stamped at: the type's own when it
// lies within 10 ms .. 1 s, 42 ms when it states none (0 or less). Types
// outside that range are never installed; should one come, its interval is
// held to the range.
REFERENCE_TIME PacingInterval(REFERENCE_TIME typeInterval);
