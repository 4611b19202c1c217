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
// layout and size of its buffer's frames, or nothing for a subtype the
// camera does not stream (ARGB32 among them: the producer's fourth byte is
// padding, never alpha) or sizes that layout does not allow. YUV rows are
// top-down whatever the sign of biHeight.
std::optional<FrameGeometry> GeometryOfType(const AM_MEDIA_TYPE& type);

// Where the picture lies in a fillable type's buffer: its rcTarget, or the
// whole buffer when rcTarget is empty. A renderer whose rows are wider than
// the picture (a padded stride) states biWidth wider than rcTarget. Nothing
// for a rectangle outside the buffer, of a size the layout does not allow,
// on a chroma sample's half, or anything but the whole buffer for a
// compressed layout.
struct PictureInBuffer {
  FrameGeometry buffer;   // biWidth x biHeight: the rows' stride and count
  FrameGeometry picture;  // the picture's own size, the buffer's way up
  int32_t left = 0, top = 0;  // where it starts, in display coordinates
  bool whole() const { return picture == buffer; }
};
std::optional<PictureInBuffer> PictureOfType(const AM_MEDIA_TYPE& type);

// S_OK when the pin can fill samples of this type while the producer sends
// `producer`: a VIDEOINFOHEADER block, a subtype and sizes the camera
// streams, a picture inside the buffer (PictureOfType), and a frame
// interval from 10 ms to 1 s (or none: 0 or less). For an uncompressed
// type biSizeImage, biBitCount and biCompression are the client's to leave
// stale or 0: the pin's copy states its own. A compressed type is the
// producer's own frames: its layout and size only, with a biSizeImage of
// at least a byte. VFW_E_INVALIDMEDIATYPE otherwise.
HRESULT CheckFillableType(const AM_MEDIA_TYPE& type, const CurrentFormat& producer);

// The mode a fillable type asks for: its picture's layout and size (a
// padded stride is no other mode), its interval paced as PacingInterval
// does, with "none" the producer's stated rate; nothing for a type
// CheckFillableType refuses.
std::optional<StreamMode> ModeOfType(const AM_MEDIA_TYPE& type, const CurrentFormat& producer);

// The pin's own copy of a fillable type, which it installs and hands its
// peer: the client's type with biBitCount and biCompression those of its
// subtype, an interval of none (0 or less) made the producer's stated rate,
// and for an uncompressed layout biSizeImage and lSampleSize the exact
// bytes of its buffer's frame (whatever the client's fields said).
HRESULT CopyWithExactSizes(const AM_MEDIA_TYPE& type, const CurrentFormat& producer, dshow::CMediaType& copy);

// The interval samples are paced and stamped at: the type's own when it
// lies within 10 ms .. 1 s, 42 ms when it states none (0 or less; the pin
// installs no such type). Types outside that range are never installed;
// should one come, its interval is held to the range.
REFERENCE_TIME PacingInterval(REFERENCE_TIME typeInterval);
