// The byte layouts of the producer's pixel formats, shared by the producer
// (which writes them) and the probe (which turns captured frames back into
// pictures). Pictures are top-down RGBA, 4 bytes a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/frame_geometry.h"

struct FrameFormat {
  const char* name;
  int32_t code;        // the producer's header formatCode
  bool evenWidth;      // chroma shared by pixel pairs
  bool evenHeight;     // chroma shared by row pairs
  bool passThrough;    // compressed: a file's bytes go in unchanged
};

// By name (yuy2, uyvy, nv12, iyuv, rgb24, rgb32, mjpg, h264; any case) or
// by code; null when unknown.
const FrameFormat* FindFrameFormat(const std::string& nameOrCode);
const FrameFormat* FrameFormatForCode(int32_t code);
std::string FrameFormatNames();

// The camera's own layout for this format and size: FrameLayoutBytes of it
// counts a frame's bytes (RGB rows padded to 4 bytes, odd 4:2:0 chroma
// rounded up).
FrameGeometry GeometryOf(const FrameFormat& format, int width, int height);

// Writes the picture in the format. A positive height stores RGB rows
// bottom-up, as DirectShow's RGB types with a positive biHeight do; YUV
// rows are always top-down. Odd 4:2:0 sizes (the conversion's scratch
// images) get chroma planes of rounded-up halves, as the camera counts them.
std::vector<uint8_t> EncodeFrame(const FrameFormat& format, int width, int height,
                                 const std::vector<uint8_t>& rgba);

// The inverse, as a client would display the frame; false for compressed
// formats or when the bytes are too few.
bool DecodeFrame(const FrameFormat& format, int width, int height, const uint8_t* bytes, size_t size,
                 std::vector<uint8_t>& rgba);
