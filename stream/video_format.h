// The pin's video format descriptor: CurrentFormat refreshed from the
// producer's header, and the media types built from it.
//
// Threads: no lock of its own; the pin serialises refreshes and builds.
#pragma once

#include <dshow.h>

#include <optional>

#include "dshow/media_type.h"
#include "exchange/current_format.h"
#include "exchange/frame_geometry.h"
#include "exchange/frame_region_reader.h"

constexpr REFERENCE_TIME kFrameInterval = 420000;  // 42 ms
constexpr DWORD kFreshTypeBitRate = 796262400;
constexpr int32_t kFallbackWidth = 1280;
constexpr int32_t kFallbackHeight = 720;

// No client may make the streaming thread fill faster than this.
constexpr REFERENCE_TIME kShortestFrameInterval = 100000;  // 10 ms

// Raises the capture flag and reads the producer's header once: the
// header's size and pixel format, or 1280 x 720 RGB32 while the producer
// announces no usable frame. Everything in the result comes from that one
// read.
CurrentFormat RefreshCurrentFormat(FrameRegionReader& reader);

// Writes the fields the fresh and the capability type share; leaves
// dwBitRate, dwBitErrorRate, biXPelsPerMeter, biYPelsPerMeter and biClrUsed.
void FillVideoInfoHeader(const CurrentFormat& format, VIDEOINFOHEADER& info);

// A fresh type: everything from the format and the fixed values. Fails with
// E_OUTOFMEMORY, writing nothing, when the format block cannot be had.
HRESULT BuildVideoMediaType(const CurrentFormat& format, dshow::CMediaType& type);

// Turns a copy of the pin's current type into the capability type that
// stream configuration hands out. The copy must carry a VIDEOINFOHEADER
// block of at least 88 bytes.
void BuildCapabilityMediaType(const CurrentFormat& format, AM_MEDIA_TYPE& copy);

// True for the one kind of type the pin can stream: video, FORMAT_VideoInfo,
// a format block of at least 88 bytes.
bool HasVideoInfoBlock(const AM_MEDIA_TYPE& type);

// What a type with a VIDEOINFOHEADER block asks the pin to fill: the
// layout and size of its frames, or nothing for a subtype the camera does
// not stream or sizes that layout does not allow. YUV rows are top-down
// whatever the sign of biHeight.
std::optional<FrameGeometry> GeometryOfType(const AM_MEDIA_TYPE& type);

// S_OK when the pin can fill samples of this type: a VIDEOINFOHEADER
// block, a subtype and sizes the camera streams, a biSizeImage that holds
// a frame, and a frame interval of at least 10 ms (or none: 0 or less).
// VFW_E_INVALIDMEDIATYPE otherwise.
HRESULT CheckFillableType(const AM_MEDIA_TYPE& type);

// The interval samples are paced and stamped at: the type's own, or 42 ms
// when it states none.
REFERENCE_TIME PacingInterval(REFERENCE_TIME typeInterval);
