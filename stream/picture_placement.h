// A picture written into a sample whose rows are wider than it, or which
// holds it at an offset: a renderer's buffer with a padded stride states
// biWidth wider than its rcTarget, and reads the picture from there. The
// picture is filled as a frame of its own size, then its planes are copied
// to their place, row by row at the buffer's stride.
//
// Threads: any; no state of its own.
#pragma once

#include <cstdint>

#include "stream/video_format.h"

// Copies `picture` (FrameLayoutBytes(where.picture) bytes) into `buffer`
// (FrameLayoutBytes(where.buffer) bytes) at where.left, where.top; the
// rest of the buffer is left as it was. False only when libyuv refuses the
// sizes, which a PictureOfType result never makes it do.
bool PlacePicture(const PictureInBuffer& where, const uint8_t* picture, uint8_t* buffer) noexcept;
