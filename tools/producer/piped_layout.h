// ffmpeg's raw video layouts, under ffmpeg's own -pix_fmt names, as the
// producer reads them from standard input (rows top-down and unpadded,
// frames exactly ffmpeg's size), and how each becomes a frame the camera
// takes: RGB is sent top-down (a negative height) with its rows padded to
// 4 bytes, YUV goes as it is. Plain functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange/frame_geometry.h"

struct PipedLayout {
  const char* name;     // ffmpeg's -pix_fmt
  PixelLayout sent;     // the camera's layout it is sent in
  size_t pixelBytes;    // bytes of one RGB pixel in ffmpeg's rows; 0 for YUV
};

// bgr24, bgra, bgr0, yuyv422, uyvy422, nv12, yuv420p; null for any other.
const PipedLayout* FindPipedLayout(const std::string& name);
std::string PipedLayoutNames();

// Bytes of one of ffmpeg's frames of this size.
size_t PipedFrameBytes(const PipedLayout& piped, int32_t width, int32_t height);

// The frame as the camera is told of it (a height of -height for RGB).
FrameGeometry SentGeometry(const PipedLayout& piped, int32_t width, int32_t height);

// Lays one of ffmpeg's frames out as SentGeometry says: `sent` holds
// FrameLayoutBytes(SentGeometry(...)) bytes.
void ToSentLayout(const PipedLayout& piped, int32_t width, int32_t height, const uint8_t* frame, uint8_t* sent);
