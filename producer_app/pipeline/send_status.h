// What the sender is doing, for the status line: a copy taken at once, so
// that the window's thread reads it without waiting on the sender.
#pragma once

#include <string>

namespace producer_app {

struct SendStatus {
  bool sending = false;      // started and not stopped (pictures may still be missing)
  bool havePicture = false;  // the last frame sent was the source's picture, not "no frame"
  double fpsSent = 0;        // frames actually sent over the last second or so
  bool cameraInUse = false;  // an app is capturing from the camera
  bool cameraInstalled = true;  // apps list the camera (see camera_installation.h)
  int camera = 1;
  int width = 0, height = 0, fps = 0;  // what the camera is fed at, while sending
  std::wstring problem;      // words for what is wrong; empty when nothing is
};

// One line: "Sending 1280 x 720 at 29.9 frames a second. An app is using
// the camera." / "Stopped." / "Stopped: <problem>" / "Sending no picture:
// <problem>" / "Camera K is not installed, ...: run ..." (and the problem).
std::wstring DescribeStatus(const SendStatus& status);

// The notification icon's tip, short enough for it: whether `cameraName`
// gets pictures, the notice, or nothing an app can see.
std::wstring DescribeForTray(const SendStatus& status, const std::wstring& cameraName);

}  // namespace producer_app
