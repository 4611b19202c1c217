// A camera owner's "camera off" picture: a PNG file read and decoded into
// the placeholder's layout, so that fills show it exactly where they would
// show the built-in notice. The path is only ever opened for reading.
//
// Threads: any; nothing is shared.
#pragma once

#include <memory>
#include <string>

#include "stream/placeholder_frame.h"

inline constexpr unsigned kLargestPictureSide = 4096;

// The picture at `path`, upright in a bottom-up RGB32 frame as the notice
// is; null when the file is missing or unreadable, is not a PNG, is wider
// or taller than 4096 pixels, or memory runs out.
std::shared_ptr<const PlaceholderFrame> LoadPictureFile(const std::wstring& path);
