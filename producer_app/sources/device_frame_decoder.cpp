#include "producer_app/sources/device_frame_decoder.h"

#include <cwchar>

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
  return converter_.Convert(geometry_, bytes, {PixelLayout::Rgb32, width, -height}, frame.bgrx.data());
}

}  // namespace producer_app
