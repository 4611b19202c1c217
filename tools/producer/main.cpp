// A producer for the camera: sends moving test pictures, a picture file or
// raw frames from standard input through the producer SDK, and reports when
// a client is using the camera. Its test modes (a fixed byte pattern, a
// header that lies about its length, a region of a chosen size, holding
// the mutex, dying while holding it) write the region through the SDK's
// frame region writer, so that tests and developers can see how the camera
// copes with producers that misbehave.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "exchange/camera_identity.h"
#include "exchange/shared_names.h"
#include "exchange/shared_object_security.h"
#include "quorvia/producer.h"
#include "sdk/src/frame_region_writer.h"
#include "tools/producer/camera_sender.h"
#include "tools/producer/frame_source.h"
#include "tools/producer/options.h"
#include "tools/producer/ready_event.h"
#include "tools/producer/stop_signal.h"
#include "win32/mapped_view.h"
#include "win32/named_mutex_lock.h"
#include "win32/unique_handle.h"

namespace {

constexpr DWORD kAbandonAfterMs = 300;
// Pictures get a region that holds any frame up to 4K RGB32, as the SDK's
// do, so that a later producer can send a larger frame while a client keeps
// this region.
constexpr long long kRoomyRegionFrame = QUORVIA_LARGEST_FRAME_BYTES;

int ReadCaptureFlag(const CameraIdentity& camera) {
  win32::UniqueHandle region(OpenFileMappingW(FILE_MAP_READ, FALSE, camera.captureRegion));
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

// The header's interval for the options' rate, as the SDK writes it.
int32_t FrameIntervalOf(double fps) { return fps > 0 ? int32_t(std::llround(1e7 / fps)) : 0; }

// Leaves a region that says "no frame", so clients show the placeholder.
int StopCleanly(FrameRegionWriter& writer) {
  const FrameRegionHeader empty{};
  if (!writer.Write(empty, nullptr, 0)) {
    std::puts("producer: stopped, but the frame mutex was held: clients may keep the last frame");
    return 1;
  }
  std::puts("producer: stopped; clients show the placeholder");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ProducerOptions options;
  if (int code = ParseProducerOptions(argc, argv, options)) return code < 0 ? 0 : code;
  const CameraIdentity& camera = CameraIdentityOf(options.camera);
  if (options.readCaptureFlag) return ReadCaptureFlag(camera);

  win32::UniqueHandle captureRegion;
  if (options.captureRegionSize > 0) {
    captureRegion.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, CameraObjectAttributes(), PAGE_READWRITE, 0,
                                           DWORD(options.captureRegionSize), camera.captureRegion));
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
  FrameRegionWriter writer{DWORD(regionSize), camera.frame};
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
  const FrameRegionHeader header{0, 0, FrameIntervalOf(options.fps), options.width, options.height,
                                 int32_t(dataLength), options.formatCode};
  if (!writer.Write(header, source.fixed.data(), source.fixed.size())) {
    std::fprintf(stderr, "producer: the frame mutex is held by someone else\n");
    return 1;
  }
  InstallStopSignal(options.stopAfterMs);

  if (options.then == "wait") {
    // One frame, kept until Ctrl+C or --stop-after.
    SignalReady(options.readyEvent);
    StopRequested(INFINITE);
    return StopCleanly(writer);
  }
  win32::NamedMutexLock held(camera.frame.mutex, INFINITE, CameraObjectAttributes());
  SignalReady(options.readyEvent);
  if (options.then == "hold") {
    // Held until killed or stopped; this thread owns the mutex, so its
    // own last write still gets in.
    StopRequested(INFINITE);
    return StopCleanly(writer);
  }
  // Ending the process while it owns the mutex leaves it abandoned. The
  // pause lets a reader open the region and start waiting first: the region
  // dies with its last handle.
  Sleep(kAbandonAfterMs);
  ExitProcess(0);
}
