// A producer in a process of its own that uses only the SDK's written
// interface: opens camera CAMERA for WIDTH x HEIGHT YUY2 at 30 a second and
// sends the tests' byte pattern as every frame, so that the frame also
// reaches a Media Foundation source through the SDK's mirror.
//
// usage: sdk_producer CAMERA WIDTH HEIGHT SEED READY_EVENT MILLISECONDS
// Sets READY_EVENT after the first frame is sent; exits 0 after
// MILLISECONDS, 3 when the camera could not be opened or a frame not sent.
#include <windows.h>

#include <optional>
#include <vector>

#include "quorvia/producer.h"
#include "tests/support/producer_arguments.h"
#include "win32/unique_handle.h"

int wmain(int argc, wchar_t** argv) {
  const std::optional<ProducerArguments> arguments = ParseProducerArguments(argc, argv, 2);
  if (!arguments) return 2;
  const std::optional<unsigned long> milliseconds = ParseArgumentNumber(arguments->rest[1], 0x7FFFFFFFul);
  if (!milliseconds) return 2;
  win32::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, arguments->rest[0]));
  const DWORD duration = DWORD(*milliseconds);
  const std::vector<uint8_t> frame = arguments->PatternFrame();

  quorvia_camera* camera = nullptr;
  if (quorvia_camera_open_number(arguments->camera, arguments->width, arguments->height, QUORVIA_YUY2, 30,
                                 &camera) != QUORVIA_OK) {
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
