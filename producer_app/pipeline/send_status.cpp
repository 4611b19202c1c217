/*
 * Puts a status into words, for the status line and for the tray. Both functions test the flags in
 * the same order: stopped, not installed, no picture, sending. The first that applies decides the
 * text, so a camera that is not installed hides the picture's state. Only the status line adds the
 * problem's words.
 */
#include "producer_app/pipeline/send_status.h"

#include <cstdio>

#include "producer_app/app_names.h"
#include "producer_app/pipeline/camera_installation.h"

namespace producer_app {

std::wstring DescribeStatus(const SendStatus& status) {
  if (!status.sending) {
    return status.problem.empty() ? std::wstring(L"Stopped.") : L"Stopped: " + status.problem;
  }
  if (!status.cameraInstalled) {
    // Whatever is sent, no app sees it: say that rather than "Sending".
    return NotInstalledText(status.camera) + (status.problem.empty() ? L"" : L" " + status.problem);
  }
  std::wstring text;
  if (status.havePicture) {
    wchar_t line[160];
    // For example "Sending 1280 × 720 at 29.9 frames a second."; the count of 160 bounds what is
    // written.
    std::swprintf(line, 160, L"Sending %d \u00d7 %d at %.1f frames a second.", status.width, status.height,
                  status.fpsSent);
    text = line;
  } else {
    text = L"Sending no picture (the camera shows its notice)";
    text += status.problem.empty() ? L"." : L": " + status.problem;
  }
  text += status.cameraInUse ? L" An app is using the camera." : L" No app is using the camera.";
  return text;
}

std::wstring DescribeForTray(const SendStatus& status, const std::wstring& cameraName) {
  const std::wstring app = std::wstring(kAppName) + L": ";
  if (!status.sending) return app + L"stopped, for " + cameraName;
  if (!status.cameraInstalled) return app + cameraName + L" is not installed";
  if (!status.havePicture) return app + L"no picture for " + cameraName + L" (it shows its notice)";
  return app + L"sending to " + cameraName;
}

}  // namespace producer_app
