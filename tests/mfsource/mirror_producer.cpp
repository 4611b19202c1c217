// A producer in a process of its own that sends frames only as the SDK
// copies them for a source in another session: through the global region
// mirror, with no session region at all. Frames are the tests' byte
// pattern, numbered, 30 a second.
//
// usage: mirror_producer WIDTH HEIGHT FORMATCODE SEED READY_EVENT MILLISECONDS [CAMERA]
// CAMERA (1 to 8, 1 when left out) chooses whose global region. Sets READY_EVENT once a frame has gone into the global region; exits 0
// after MILLISECONDS, 3 when no frame ever went in, 4 when another producer
// owns the camera.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "exchange/frame_counter.h"
#include "exchange/frame_geometry.h"
#include "sdk/src/global_region_mirror.h"
#include "tools/producer/test_pattern.h"
#include "win32/named_mutex_lock.h"
#include "win32/unique_handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 7 && argc != 8) return 2;
  const int32_t width = _wtoi(argv[1]), height = _wtoi(argv[2]), code = _wtoi(argv[3]);
  const uint32_t seed = uint32_t(_wtoi(argv[4]));
  win32::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, argv[5]));
  const DWORD duration = DWORD(_wtoi(argv[6]));
  const size_t bytes = FrameLayoutBytes({PixelLayout(code), width, height});
  std::vector<uint8_t> frame(bytes);
  for (size_t i = 0; i < bytes; ++i) frame[i] = PatternByte(i, seed);

  const CameraIdentity& camera = CameraIdentityOf(argc == 8 ? _wtoi(argv[7]) : 1);
  // As the SDK does: the camera's producer owns its lock while it sends.
  const win32::NamedMutexLock producerLock(camera.producerLock, 0);
  if (!producerLock.owned()) return 4;
  GlobalRegionMirror mirror(camera);
  // Numbered, as the SDK writes every frame.
  FrameRegionHeader header{0, kFrameNumberingTag, 333333, width, height, int32_t(bytes), code};
  uint32_t counter = 0;
  bool sent = false;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < duration) {
    counter = NextFrameCounter(counter);
    header.frameCounter = int32_t(counter);
    mirror.Write(header, frame.data(), frame.size());
    if (mirror.attached() && !sent) {
      sent = true;
      SetEvent(ready.get());
    }
    Sleep(33);
  }
  return sent ? 0 : 3;
}
