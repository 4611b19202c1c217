// The per-camera mutex lives in the session's namespace: one user's
// instances meet there, and another user's session has its own.
#include "producer_app/window/camera_claim.h"

#include <string>

namespace producer_window {

bool CameraClaim::Claim(int camera) {
  if (camera == camera_ && mutex_) return true;
  const std::wstring name = L"Local\\Quorvia.Producer.Camera" + std::to_wstring(camera);
  SetLastError(ERROR_SUCCESS);
  win32::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  // Another instance made it first: it feeds that camera.
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return false;
  mutex_ = std::move(mutex);
  camera_ = camera;
  return true;
}

UINT ShowWindowMessage() {
  static const UINT message = RegisterWindowMessageW(L"Quorvia.Producer.ShowFeedingWindow");
  return message;
}

namespace {

struct Search {
  int camera;
  bool answered;
};

BOOL CALLBACK AskWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  wchar_t className[64] = {};
  if (GetClassNameW(window, className, 64) == 0 || lstrcmpW(className, kMainWindowClass) != 0) return TRUE;
  // The instance that answers brings its window to the front, which
  // Windows allows only when the program in front (this one) lets it.
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  AllowSetForegroundWindow(owner);
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutW(window, ShowWindowMessage(), WPARAM(search->camera), 0, SMTO_ABORTIFHUNG, 5000,
                          &answer) != 0 &&
      LRESULT(answer) == kShowAnswer) {
    search->answered = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

bool ShowInstanceFeeding(int camera) {
  Search search{camera, false};
  EnumWindows(&AskWindow, reinterpret_cast<LPARAM>(&search));
  return search.answered;
}

}  // namespace producer_window
