/*
 * Turns a device's sample into a VideoFrame in one of two ways. TakeAsItIs hands YUY2 and NV12
 * bytes over without converting; Decode makes RGB32 rows, and sends MJPG to its own decoder. A
 * caller can try the first and, on false, give the same sample to the second.
 */
#include "producer_app/sources/device_frame_decoder.h"

#include <cwchar>
#include <utility>

namespace producer_app {

std::optional<PixelLayout> LayoutOfFormatName(const std::wstring& format) {
  struct Entry {
    const wchar_t* name;
    PixelLayout layout;
  };
  static const Entry kEntries[] = {
      {L"YUY2", PixelLayout::Yuy2}, {L"UYVY", PixelLayout::Uyvy},   {L"NV12", PixelLayout::Nv12},
      {L"IYUV", PixelLayout::Iyuv}, {L"RGB24", PixelLayout::Rgb24}, {L"RGB32", PixelLayout::Rgb32},
      {L"MJPG", PixelLayout::Mjpg},
  };
  for (const Entry& entry : kEntries) {
    if (format == entry.name) return entry.layout;
  }
  return std::nullopt;
}

bool DeviceFrameDecoder::Decode(const uint8_t* bytes, size_t size, VideoFrame& frame) {
  if (geometry_.layout == PixelLayout::Mjpg) return mjpg_.Decode(bytes, size, geometry_.width, geometry_.height, frame);
  if (!IsUsableGeometry(geometry_) || size < FrameLayoutBytes(geometry_)) return false;
  const int width = geometry_.width;
  const int height = geometry_.height < 0 ? -geometry_.height : geometry_.height;
  frame.Resize(width, height);
  // The negative height asks for top-down rows, whichever way the sample's own rows run.
  return converter_.Convert(geometry_, bytes, {PixelLayout::Rgb32, width, -height}, frame.bgrx.data());
}

}  // namespace producer_app

namespace producer_app {

bool DeviceFrameDecoder::TakeAsItIs(std::vector<uint8_t>& sample, VideoFrame& frame) {
  if (geometry_.layout != PixelLayout::Yuy2 && geometry_.layout != PixelLayout::Nv12) return false;
  if (!IsUsableGeometry(geometry_)) return false;
  const size_t bytes = FrameLayoutBytes(geometry_);
  if (sample.size() < bytes) return false;
  // Swapped only once the checks have passed, so false leaves both buffers alone. The resize then
  // cuts bytes past the picture: 640 x 480 in YUY2 keeps 614400.
  std::swap(sample, frame.bgrx);
  frame.bgrx.resize(bytes);
  frame.width = geometry_.width;
  frame.height = geometry_.height < 0 ? -geometry_.height : geometry_.height;
  frame.layout = geometry_.layout;
  return true;
}

}  // namespace producer_app
