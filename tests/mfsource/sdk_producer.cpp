// A producer in a process of its own that uses only the SDK's written
// interface: opens camera CAMERA for WIDTH x HEIGHT YUY2 at 30 a second and
// sends the tests' byte pattern as every frame, so that the frame also
// reaches a Media Foundation source through the SDK's mirror.
//
// usage: sdk_producer CAMERA WIDTH HEIGHT SEED READY_EVENT MILLISECONDS
// Sets READY_EVENT after the first frame is sent; exits 0 after
// MILLISECONDS, 3 when the camera could not be opened or a frame not sent.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "quorvia/producer.h"
#include "tests/support/pattern_producer_args.h"
#include "win32/unique_handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 7) return 2;
  const PatternProducerArgs args = PatternProducerArgs::Read(argv);
  win32::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, argv[5]));
  const DWORD duration = DWORD(_wtoi(argv[6]));
  const std::vector<uint8_t> frame = args.Frame();

  quorvia_camera* camera = nullptr;
  if (quorvia_camera_open_number(args.camera, args.width, args.height, QUORVIA_YUY2, 30, &camera) != QUORVIA_OK) {
    return 3;
  }
  int exitCode = 0;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < duration) {
    if (quorvia_camera_send(camera, frame.data(), frame.size()) != QUORVIA_OK) {
      exitCode = 3;
      break;
    }
    SetEvent(ready.get());
    quorvia_camera_sleep_until_next_frame(camera);
  }
  quorvia_camera_close(camera);
  return exitCode;
}
