// A producer that knows only docs/producer-protocol.md: its names, header
// and locking are written out here from the guide, with no line of the
// camera's or the SDK's code. Writes 1 x 1 to 4096 x 4096 RGB32 frames in
// which every 32-bit word is the frame's mark (FrameMark below), so that a
// client can tell a whole frame from a torn one by looking at it.
//
// usage: protocol_producer_process [options] --ready READY_EVENT
//   --lock          own the producer lock for as long as it runs (exit 4 when taken)
//   --tag           number the frames (offset 0) and say so (offset 4)
//   --events        with --tag: reset and set the wake events around each frame
//   --order ORDER   how each frame is written under the mutex:
//                   header-bytes         the whole header, then the bytes
//                   counter-bytes-header the number, then the bytes, then the rest of the header
//                   counter-header-back  the number, the rest of the header, then the rows last to first
//                   fields-counter-bytes the header from offset 4, then the number, then the bytes
//                   bytes-header         the bytes, then the header from offset 8 (never offsets 0 to 7)
//   --width W --height H   (default 320 x 240)
//   --fps F         frames a second (default 30)
//   --frames N      then stop writing and keep everything open (a pause)
//   --hold-mutex    with --frames: pause owning the frame mutex too
//   --slow          with bytes-header: spread the bytes over half the
//                   frame's interval in 16 bands, holding the mutex, as a
//                   producer that draws into the region does
//   --seed S        0 to 255: part of every mark
// Sets READY_EVENT once its first frame is written; runs until killed.
// Exits 2 on a bad option, 3 without a region, 4 when the lock is taken.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/frame_mark.h"

namespace {

struct Options {
  bool lock = false, tag = false, events = false, slow = false, holdMutex = false;
  std::wstring order = L"header-bytes";
  std::wstring ready;
  int width = 320, height = 240, fps = 30, frames = 0;
  uint32_t seed = 0;
};

bool Parse(int argc, wchar_t** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring flag = argv[i];
    if (flag == L"--lock") {
      o.lock = true;
    } else if (flag == L"--tag") {
      o.tag = true;
    } else if (flag == L"--events") {
      o.events = true;
    } else if (flag == L"--slow") {
      o.slow = true;
    } else if (flag == L"--hold-mutex") {
      o.holdMutex = true;
    } else if (i + 1 < argc) {
      const wchar_t* value = argv[++i];
      if (flag == L"--order") o.order = value;
      else if (flag == L"--ready") o.ready = value;
      else if (flag == L"--width") o.width = _wtoi(value);
      else if (flag == L"--height") o.height = _wtoi(value);
      else if (flag == L"--fps") o.fps = _wtoi(value);
      else if (flag == L"--frames") o.frames = _wtoi(value);
      else if (flag == L"--seed") o.seed = uint32_t(_wtoi(value));
      else return false;
    } else {
      return false;
    }
  }
  return o.width >= 1 && o.width <= 4096 && o.height >= 1 && o.height <= 4096 && o.fps >= 1 && o.fps <= 100 &&
         (!o.events || o.tag) &&
         (o.order == L"header-bytes" || o.order == L"counter-bytes-header" || o.order == L"counter-header-back" ||
          o.order == L"fields-counter-bytes" || o.order == L"bytes-header");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options o;
  if (!Parse(argc, argv, o) || o.ready.empty()) return 2;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, o.ready.c_str());
  // "Before you write anything, create or open the producer lock, wait for
  // it with a time-out of 0, and keep it owned": this thread lives as long
  // as the process.
  if (o.lock) {
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"Global\\VellomarVCamProducer");
    const DWORD wait = lock != nullptr ? WaitForSingleObject(lock, 0) : WAIT_FAILED;
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return 4;
  }
  const uint32_t rowBytes = uint32_t(o.width) * 4, frameBytes = rowBytes * uint32_t(o.height);
  const DWORD regionBytes = 28 + 3840 * 2160 * 4;
  HANDLE region = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, regionBytes, L"VellomarVCam");
  auto* view = region != nullptr ? static_cast<uint8_t*>(MapViewOfFile(region, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
  if (view == nullptr) return 3;
  MEMORY_BASIC_INFORMATION info;
  VirtualQuery(view, &info, sizeof info);
  if (info.RegionSize < 28 + frameBytes) return 3;
  // "When you find a region that a client kept from an earlier producer, go
  // on from the number it holds."
  int32_t counter = 0;
  std::memcpy(&counter, view, 4);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\VellomarVCammutex");
  // "one per parity of the frame counter"
  HANDLE wakeEvents[2] = {CreateEventW(nullptr, TRUE, FALSE, L"VellomarVCamFrameEven"),
                          CreateEventW(nullptr, TRUE, FALSE, L"VellomarVCamFrameOdd")};
  std::vector<uint32_t> frame(frameBytes / 4);
  for (int written = 0; o.frames == 0 || written < o.frames;) {
    uint32_t next = uint32_t(counter) + 1;
    if (next == 0) next = 2;
    const uint32_t mark = FrameMark(o.seed, uint32_t(written + 1));
    for (uint32_t& word : frame) word = mark;
    const int32_t header[7] = {int32_t(next), o.tag ? 0x314D554E : 0, 10000000 / o.fps, o.width, o.height,
                               int32_t(frameBytes), 1 /* RGB32 */};
    // "before you write it, reset the event of the parity of n + 1"
    if (o.events) ResetEvent(wakeEvents[(next + 1) & 1]);
    const DWORD wait = WaitForSingleObject(mutex, 1000);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
      uint8_t* bytes = view + 28;
      if (o.order == L"header-bytes") {
        std::memcpy(view, header, 28);
        std::memcpy(bytes, frame.data(), frameBytes);
      } else if (o.order == L"counter-bytes-header") {
        std::memcpy(view, header, 4);
        std::memcpy(bytes, frame.data(), frameBytes);
        std::memcpy(view + 4, header + 1, 24);
      } else if (o.order == L"counter-header-back") {
        std::memcpy(view, header, 28);
        for (int row = o.height - 1; row >= 0; --row) {
          std::memcpy(bytes + size_t(row) * rowBytes, frame.data() + size_t(row) * o.width, rowBytes);
        }
      } else if (o.order == L"fields-counter-bytes") {
        std::memcpy(view + 4, header + 1, 24);
        std::memcpy(view, header, 4);
        std::memcpy(bytes, frame.data(), frameBytes);
      } else {  // bytes-header, as a producer that calls offsets 0 to 7 reserved
        const uint32_t bands = o.slow ? 16 : 1, band = frameBytes / bands;
        for (uint32_t i = 0; i < bands; ++i) {
          const uint32_t at = i * band, length = i + 1 == bands ? frameBytes - at : band;
          std::memcpy(bytes + at, reinterpret_cast<const uint8_t*>(frame.data()) + at, length);
          if (o.slow) Sleep(DWORD(1000 / o.fps / 2 / 16));
        }
        std::memcpy(view + 8, header + 2, 20);
      }
      FlushViewOfFile(view, 0);
      ReleaseMutex(mutex);
      // "after writing it (and releasing the mutex), set the event of n's parity"
      if (o.events) SetEvent(wakeEvents[next & 1]);
      if (o.order != L"bytes-header") counter = int32_t(next);
      ++written;
      SetEvent(ready);
    }
    Sleep(DWORD(1000 / o.fps / (o.slow ? 2 : 1)));
  }
  if (o.holdMutex) WaitForSingleObject(mutex, 1000);
  Sleep(INFINITE);  // paused: the lock, the region and the last frame stay
  return 0;
}
