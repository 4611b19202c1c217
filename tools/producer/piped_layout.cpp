/*
 * Describes ffmpeg's raw layouts in one constant table and turns their frames into ones the camera
 * takes. A name is looked up once; the entry found then decides how many bytes to read, which
 * geometry to announce and how to copy. YUV frames are copied whole, while RGB rows are padded one
 * by one.
 */
#include "tools/producer/piped_layout.h"

#include <cstring>

namespace {

const PipedLayout kPipedLayouts[] = {
    {"bgr24", PixelLayout::Rgb24, 3},  {"bgra", PixelLayout::Rgb32, 4},    {"bgr0", PixelLayout::Rgb32, 4},
    {"yuyv422", PixelLayout::Yuy2, 0}, {"uyvy422", PixelLayout::Uyvy, 0}, {"nv12", PixelLayout::Nv12, 0},
    {"yuv420p", PixelLayout::Iyuv, 0},
};

}  // namespace

// The pointer refers to the constant table, so it stays valid for the whole run and nobody frees
// it.
const PipedLayout* FindPipedLayout(const std::string& name) {
  for (const PipedLayout& piped : kPipedLayouts) {
    if (name == piped.name) return &piped;
  }
  return nullptr;
}

std::string PipedLayoutNames() {
  std::string names;
  for (const PipedLayout& piped : kPipedLayouts) names += std::string(names.empty() ? "" : ", ") + piped.name;
  return names;
}

size_t PipedFrameBytes(const PipedLayout& piped, int32_t width, int32_t height) {
  if (piped.pixelBytes != 0) return piped.pixelBytes * size_t(width) * size_t(height);
  // ffmpeg's YUV planes are the camera's, for the even sizes both need.
  return FrameLayoutBytes(SentGeometry(piped, width, height));
}

FrameGeometry SentGeometry(const PipedLayout& piped, int32_t width, int32_t height) {
  return FrameGeometry{piped.sent, width, IsRgb(piped.sent) ? -height : height};
}

void ToSentLayout(const PipedLayout& piped, int32_t width, int32_t height, const uint8_t* frame, uint8_t* sent) {
  if (piped.pixelBytes == 0) {
    std::memcpy(sent, frame, PipedFrameBytes(piped, width, height));
    return;
  }
  // Top-down already, as the negative height says; only the padding of
  // each row to 4 bytes is added.
  const size_t pipedRow = piped.pixelBytes * size_t(width), sentRow = RowBytes(piped.sent, width);
  // For bgr24 at width 5, a piped row is 15 bytes and a sent row 16, so one zero byte follows each
  // row.
  for (size_t row = 0; row < size_t(height); ++row) {
    std::memcpy(sent + row * sentRow, frame + row * pipedRow, pipedRow);
    std::memset(sent + row * sentRow + pipedRow, 0, sentRow - pipedRow);
  }
}
