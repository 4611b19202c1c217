// A producer for the camera: sends moving test pictures, a picture file or
// raw frames from standard input through the producer SDK, and reports when
// a client is using the camera. Its test modes (a fixed byte pattern, a
// header that lies about its length, a region of a chosen size, holding
// the mutex, dying while holding it) write the region through the SDK's
// frame region writer, so that tests and developers can see how the camera
// copes with producers that misbehave.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "exchange/shared_names.h"
#include "quorvia/producer.h"
#include "sdk/src/frame_region_writer.h"
#include "tools/producer/camera_sender.h"
#include "tools/producer/frame_source.h"
#include "tools/producer/options.h"
#include "tools/producer/ready_event.h"
#include "win32/mapped_view.h"
#include "win32/unique_handle.h"

namespace {

constexpr DWORD kAbandonAfterMs = 300;
constexpr int32_t kHeaderFrameInterval = 333333;
// Pictures get a region that holds any frame up to 4K RGB32, as the SDK's
// do, so that a later producer can send a larger frame while a client keeps
// this region.
constexpr long long kRoomyRegionFrame = QUORVIA_LARGEST_FRAME_BYTES;

int ReadCaptureFlag() {
  win32::UniqueHandle region(OpenFileMappingW(FILE_MAP_READ, FALSE, kCaptureFlagRegionName));
  if (!region) {
    std::puts("no capture flag region");
    return 3;
  }
  win32::MappedView view(region.get(), FILE_MAP_READ);
  if (!view) return 3;
  int32_t flag = 0;
  std::memcpy(&flag, view.data(), sizeof flag);
  std::printf("%d\n", int(flag));
  return 0;
}

FrameRegionWriter* activeWriter = nullptr;

// Leaves a region that says "no frame", so clients show the placeholder.
BOOL StopCleanly() {
  if (activeWriter != nullptr) {
    FrameRegionHeader empty{};
    activeWriter->Write(empty, nullptr, 0);
  }
  std::puts("producer: stopped; clients show the placeholder");
  std::fflush(stdout);
  ExitProcess(0);
}

BOOL WINAPI StopOnCtrlC(DWORD) { return StopCleanly(); }

DWORD WINAPI StopLater(void* milliseconds) {
  Sleep(DWORD(reinterpret_cast<uintptr_t>(milliseconds)));
  StopCleanly();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ProducerOptions options;
  if (int code = ParseProducerOptions(argc, argv, options)) return code < 0 ? 0 : code;
  if (options.readCaptureFlag) return ReadCaptureFlag();

  win32::UniqueHandle captureRegion;
  if (options.captureRegionSize > 0) {
    captureRegion.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           DWORD(options.captureRegionSize), kCaptureFlagRegionName));
    // Marked bytes show whether a reader of the flag writes beyond it.
    win32::MappedView view(captureRegion.get(), FILE_MAP_ALL_ACCESS);
    if (view) std::memset(view.data(), 0xAB, size_t(options.captureRegionSize));
  }

  if (options.picture == Picture::Stdin) return SendStandardInput(options);
  FrameSource source;
  if (!LoadSource(options, source)) return 1;
  const bool ordinary = options.picture != Picture::Bytes && !options.dataLength && options.regionSize == 0 &&
                        options.then == "wait" && options.format != nullptr;
  if (ordinary) return SendPictures(options, source);

  const long long dataLength = options.dataLength.value_or((long long)source.fixed.size());
  const long long frameBytes = std::max<long long>({dataLength, 0, (long long)source.fixed.size()});
  const long long roomy = options.picture == Picture::Bytes ? 0 : kRoomyRegionFrame;
  const long long regionSize = options.regionSize > 0 ? options.regionSize : 28 + std::max(frameBytes, roomy);
  FrameRegionWriter writer{DWORD(regionSize)};
  if (!writer.ok()) {
    std::fprintf(stderr, "producer: cannot create the frame region (error %lu)\n", GetLastError());
    return 1;
  }
  if (writer.regionSize() < size_t(28 + std::min(frameBytes, regionSize - 28))) {
    std::fprintf(stderr,
                 "producer: the frame region already exists with only %zu bytes: a client still holds the one an "
                 "earlier producer made. Frames are cut to fit, and clients show their placeholder instead; "
                 "restart the client to make room.\n",
                 writer.regionSize());
  }
  const FrameRegionHeader header{0, 0, kHeaderFrameInterval, options.width, options.height, int32_t(dataLength),
                                 options.formatCode};
  if (!writer.Write(header, source.fixed.data(), source.fixed.size())) {
    std::fprintf(stderr, "producer: the frame mutex is held by someone else\n");
    return 1;
  }
  activeWriter = &writer;
  SetConsoleCtrlHandler(StopOnCtrlC, TRUE);
  if (options.stopAfterMs > 0) {
    win32::UniqueHandle timer(CreateThread(nullptr, 0, StopLater,
                                           reinterpret_cast<void*>(uintptr_t(options.stopAfterMs)), 0, nullptr));
  }

  if (options.then == "wait") {
    // One frame, kept until Ctrl+C or --stop-after end the process.
    SignalReady(options.readyEvent);
    Sleep(INFINITE);
  }
  win32::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kFrameMutexName));
  WaitForSingleObject(mutex.get(), INFINITE);
  SignalReady(options.readyEvent);
  if (options.then == "hold") Sleep(INFINITE);
  // Ending the process while it owns the mutex leaves it abandoned. The
  // pause lets a reader open the region and start waiting first: the region
  // dies with its last handle.
  Sleep(kAbandonAfterMs);
  ExitProcess(0);
}
