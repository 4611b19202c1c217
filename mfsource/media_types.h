// Media Foundation's description of the camera's modes: the video media
// types the stream offers, and what a type asks the stream to fill. RGB
// types state bottom-up rows (a negative default stride), the order
// producers write them in, so a producer's RGB frame of the type's size
// goes into the sample in one straight copy.
//
// Threads: keeps nothing; any thread.
#pragma once

#include <mfidl.h>

#include <optional>

#include "dshow/com_ptr.h"
#include "mfsource/camera_modes.h"
#include "stream/frame_delivery.h"

// The media subtype of a layout (MFVideoFormat_NV12, _RGB32, ...).
GUID MediaSubtypeOf(PixelLayout layout);

// A complete video type for the mode: subtype, frame size and rate, square
// pixels, progressive, independent samples of a fixed size, default stride
// (the row bytes; negative for RGB).
HRESULT CreateModeMediaType(const CameraMode& mode, dshow::ComPtr<IMFMediaType>& type);

// The mode a type describes; nothing for a subtype or size the camera does
// not stream. A type without a rate takes 42 ms; a rate is held to 10 ms .. 1 s.
std::optional<CameraMode> ModeOfMediaType(IMFMediaType* type);

// What one sample of the mode holds, as the shared fill takes it.
SampleFormat SampleFormatOf(const CameraMode& mode);

// The mode of the type the descriptor's handler holds now; nothing when no
// type is set or it is not one the camera streams.
std::optional<CameraMode> CurrentModeOf(IMFStreamDescriptor* descriptor);
