// The pin's video format descriptor: CurrentFormat refreshed from the
// producer's header, and the media types built from it.
//
// Threads: no lock of its own; the pin serialises refreshes and builds.
#pragma once

#include <dshow.h>

#include "dshow/media_type.h"
#include "exchange/frame_region_reader.h"

constexpr REFERENCE_TIME kFrameInterval = 420000;  // 42 ms
constexpr DWORD kFreshTypeBitRate = 796262400;
constexpr int32_t kFallbackWidth = 1280;
constexpr int32_t kFallbackHeight = 720;

// Raises the capture flag and brings reader.currentFormat up to date with
// the producer's header: the header's size and pixel format, or 1280 x 720
// RGB32 while the producer announces no frame.
void RefreshCurrentFormat(FrameRegionReader& reader);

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
