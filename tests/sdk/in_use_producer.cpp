// A producer in a process of its own that uses only the SDK's DLL and asks
// it, ten times a second, whether a client uses the camera, as a producer
// that shows its user the camera's state does. It opens camera CAMERA for
// WIDTH x HEIGHT YUY2 at 30 a second, sends the tests' byte pattern once
// (still) or as every frame (stream), and keeps two manual-reset events
// in step with the answer: IN_USE_EVENT set while it is 1, IDLE_EVENT set
// while it is 0.
//
// usage: in_use_producer CAMERA WIDTH HEIGHT SEED still|stream READY_EVENT IN_USE_EVENT IDLE_EVENT MILLISECONDS
// Sets READY_EVENT after the first frame is sent; exits 0 after
// MILLISECONDS, 3 when the camera could not be opened or a frame not sent.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "quorvia/producer.h"
#include "tests/support/pattern_producer_args.h"
#include "win32/unique_handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 10) return 2;
  const PatternProducerArgs args = PatternProducerArgs::Read(argv);
  const bool stream = std::wcscmp(argv[5], L"stream") == 0;
  win32::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, argv[6]));
  win32::UniqueHandle inUse(CreateEventW(nullptr, TRUE, FALSE, argv[7]));
  win32::UniqueHandle idle(CreateEventW(nullptr, TRUE, FALSE, argv[8]));
  const DWORD duration = DWORD(_wtoi(argv[9]));
  const std::vector<uint8_t> frame = args.Frame();

  quorvia_camera* camera = nullptr;
  if (quorvia_camera_open_number(args.camera, args.width, args.height, QUORVIA_YUY2, 30, &camera) != QUORVIA_OK) {
    return 3;
  }
  int exitCode = 0;
  const DWORD start = GetTickCount();
  DWORD lastLook = 0;
  for (bool first = true; GetTickCount() - start < duration; first = false) {
    if (first || stream) {
      if (quorvia_camera_send(camera, frame.data(), frame.size()) != QUORVIA_OK) {
        exitCode = 3;
        break;
      }
      SetEvent(ready.get());
    }
    if (first || GetTickCount() - lastLook >= 100) {
      lastLook = GetTickCount();
      const bool used = quorvia_camera_in_use(camera) == 1;
      SetEvent(used ? inUse.get() : idle.get());
      ResetEvent(used ? idle.get() : inUse.get());
    }
    if (stream) {
      quorvia_camera_sleep_until_next_frame(camera);
    } else {
      Sleep(20);
    }
  }
  quorvia_camera_close(camera);
  return exitCode;
}
