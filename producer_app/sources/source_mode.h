// One way a video device can deliver pictures: its format (a FOURCC such
// as YUY2 or MJPG, or RGB24/RGB32), size and rate.
#pragma once

#include <string>

namespace producer_app {

struct SourceMode {
  std::wstring format;  // "YUY2", "MJPG", "NV12", "RGB24", ...
  int width = 0;
  int height = 0;
  double fps = 0;  // 0 when the device states none

  bool operator==(const SourceMode& other) const {
    return format == other.format && width == other.width && height == other.height && fps == other.fps;
  }
  bool operator!=(const SourceMode& other) const { return !(*this == other); }
  bool Empty() const { return width <= 0 || height <= 0; }
};

// "1280 x 720, 30 fps, MJPG"
std::wstring DescribeMode(const SourceMode& mode);

// "MJPG 1280x720@30" and back, for the settings.
std::wstring FormatModeText(const SourceMode& mode);
SourceMode ParseModeText(const std::wstring& text);  // an empty mode for text it cannot read

}  // namespace producer_app
