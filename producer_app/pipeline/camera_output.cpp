#include "producer_app/pipeline/camera_output.h"

#include <utility>

namespace producer_app {
namespace {

// The SDK's code for a layout a picture comes in (Rgb32, Yuy2 or Nv12).
quorvia_format FormatOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Yuy2: return QUORVIA_YUY2;
    case PixelLayout::Nv12: return QUORVIA_NV12;
    default: return QUORVIA_RGB32;
  }
}

}  // namespace

std::wstring SdkErrorText(int code) {
  const char* text = quorvia_error_text(code);
  std::wstring words;
  for (const char* c = text; c != nullptr && *c != '\0'; ++c) words += static_cast<wchar_t>(*c);
  return words;
}

bool CameraOutput::Send(const VideoFrame& frame, std::wstring& error) {
  const bool changed = open_ != nullptr && (frame.width != width_ || frame.height != height_ ||
                                           frame.layout != layout_ || fps_ != openFps_);
  if (changed || open_ == nullptr) {
    // RGB32's negative height: the rows are top-down, as the picture's are.
    const FrameGeometry geometry = frame.Geometry();
    const quorvia_format format = FormatOf(frame.layout);
    const int result = changed ? quorvia_camera_change_format(open_, geometry.width, geometry.height, format, fps_)
                               : quorvia_camera_open_number(camera_, geometry.width, geometry.height, format, fps_,
                                                            &open_);
    if (result != QUORVIA_OK) {
      error = L"Camera " + std::to_wstring(camera_) + (changed ? L" does not take this size: " : L" could not be opened: ") +
              SdkErrorText(result);
      return false;
    }
    width_ = frame.width;
    height_ = frame.height;
    layout_ = frame.layout;
    openFps_ = fps_;
  }
  const int result = quorvia_camera_send(open_, frame.bgrx.data(), frame.bgrx.size());
  saidNoFrame_ = false;
  if (result != QUORVIA_OK) {
    error = L"A frame could not be sent: " + SdkErrorText(result);
    return false;
  }
  return true;
}

bool CameraOutput::SendRepeat() { return open_ != nullptr && quorvia_camera_send_repeat(open_) == QUORVIA_OK; }

void CameraOutput::SendNoFrame() {
  if (open_ == nullptr || saidNoFrame_) return;
  // A write that fails leaves the last picture: closing is then the way to say it.
  if (quorvia_camera_send_no_frame(open_) == QUORVIA_OK) {
    saidNoFrame_ = true;
  } else {
    Close();
  }
}

void CameraOutput::Close() {
  // Closing writes "no frame" into the camera's region before it frees it.
  if (quorvia_camera* camera = std::exchange(open_, nullptr)) quorvia_camera_close(camera);
  saidNoFrame_ = false;
}

bool CameraOutput::InUse() { return open_ != nullptr && quorvia_camera_in_use(open_) == 1; }

}  // namespace producer_app
