// A producer for the camera: creates the shared frame region and writes
// frames into it in the protocol's layout: moving test pictures, a picture
// file, or a fixed byte pattern for tests. It reports when a client is
// using the camera. Its misbehaviour options (holding the mutex, dying
// while holding it) let tests and developers see how the camera copes.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exchange/shared_names.h"
#include "lodepng.h"
#include "tools/producer/frame_region_writer.h"
#include "tools/producer/options.h"
#include "tools/producer/test_pattern.h"
#include "win32/mapped_view.h"
#include "win32/named_mutex_lock.h"
#include "win32/unique_handle.h"

namespace {

constexpr DWORD kAbandonAfterMs = 300;
constexpr int32_t kHeaderFrameInterval = 333333;
// Pictures get a region that holds any frame up to 4K RGB32, so that a
// later producer can send a larger frame while a client keeps this region.
constexpr long long kRoomyRegionFrame = 3840LL * 2160 * 4;

// What the producer sends: one fixed frame, or a test card rendered anew for
// every frame.
struct FrameSource {
  ProducerOptions options;
  std::vector<uint8_t> fixed;
  bool moving = false;

  std::vector<uint8_t> Frame(uint32_t index) const {
    if (!moving) return fixed;
    return EncodeFrame(*options.format, options.width, options.height,
                       RenderTestCard(options.card, options.width, options.height, index));
  }
};

bool LoadSource(ProducerOptions& options, FrameSource& source) {
  switch (options.picture) {
    case Picture::Bytes: {
      const long long dataLength = options.dataLength.value_or((long long)options.width * options.height * 2);
      const long long region = options.regionSize > 0 ? options.regionSize : 28 + std::max(dataLength, 0LL);
      source.fixed.resize(size_t(std::max<long long>(region - 28, 0)));
      for (size_t i = 0; i < source.fixed.size(); ++i) source.fixed[i] = PatternByte(i, options.seed);
      break;
    }
    case Picture::Card:
      source.moving = options.fps > 0;
      source.fixed = EncodeFrame(*options.format, options.width, options.height,
                                 RenderTestCard(options.card, options.width, options.height, 0));
      break;
    case Picture::Png: {
      std::vector<unsigned char> rgba;
      unsigned width = 0, height = 0;
      if (unsigned error = lodepng::decode(rgba, width, height, options.file)) {
        std::fprintf(stderr, "producer: cannot read %s: %s\n", options.file.c_str(), lodepng_error_text(error));
        return false;
      }
      if ((options.format->evenWidth && width % 2) || (options.format->evenHeight && height % 2)) {
        std::fprintf(stderr, "producer: %s is %u x %u; %s needs even sizes\n", options.file.c_str(), width, height,
                     options.format->name);
        return false;
      }
      options.width = int32_t(width);
      options.height = int32_t(height);
      source.fixed = EncodeFrame(*options.format, options.width, options.height, rgba);
      break;
    }
    case Picture::Raw: {
      std::ifstream file(options.file, std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "producer: cannot open %s\n", options.file.c_str());
        return false;
      }
      source.fixed.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      break;
    }
  }
  source.options = options;
  return true;
}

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

// Takes the camera's flag and clears it, so the next look tells whether a
// client is still using the camera. -1 while no camera has made the region.
int TakeCaptureFlag() {
  win32::UniqueHandle region(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kCaptureFlagRegionName));
  if (!region) return -1;
  win32::NamedMutexLock lock(kCaptureMutexName, kSharedMutexTimeoutMs);
  if (!lock.owned()) return -1;
  win32::MappedView view(region.get(), FILE_MAP_ALL_ACCESS);
  if (!view) return -1;
  int32_t flag = 0;
  std::memcpy(&flag, view.data(), sizeof flag);
  const int32_t cleared = 0;
  std::memcpy(view.data(), &cleared, sizeof cleared);
  return flag;
}

void SignalReady(const std::string& name) {
  if (name.empty()) return;
  win32::UniqueHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()));
  if (event) SetEvent(event.get());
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

// Writes frames until stopped, reporting about once a second whether the
// camera is in use when that changes.
void Stream(FrameRegionWriter& writer, const FrameSource& source, FrameRegionHeader header, bool reportUse) {
  // Kept open so the flag outlives a client that raises it and exits
  // between two looks (a region dies with its last handle).
  win32::UniqueHandle flagRegion;
  if (reportUse) {
    flagRegion.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kCaptureFlagRegionSize,
                                        kCaptureFlagRegionName));
  }
  int inUse = -2;
  DWORD lastLook = GetTickCount() - 1000;
  const DWORD start = GetTickCount();
  for (uint32_t index = 1;; ++index) {
    const DWORD due = start + DWORD(index * (source.moving ? 1000.0 / source.options.fps : 1000.0));
    const LONG wait = LONG(due - GetTickCount());
    Sleep(wait > 0 ? DWORD(wait) : 0);
    if (source.moving) {
      std::vector<uint8_t> frame = source.Frame(index);
      writer.Write(header, frame.data(), frame.size());
    }
    if (reportUse && GetTickCount() - lastLook >= 1000) {
      lastLook = GetTickCount();
      const int flag = TakeCaptureFlag();
      const int now = flag == 1 ? 1 : 0;
      if (now != inUse) {
        std::puts(now ? "producer: a client is using the camera" : "producer: the camera is not in use");
        std::fflush(stdout);
        inUse = now;
      }
    }
  }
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

  FrameSource source;
  if (!LoadSource(options, source)) return 1;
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
    if (options.picture != Picture::Bytes) {
      std::printf("producer: %d x %d %s%s; Ctrl+C stops\n", int(options.width), int(options.height),
                  options.format != nullptr ? options.format->name : "(raw code)",
                  source.moving ? (", " + std::to_string(int(options.fps)) + " frames a second").c_str() : "");
      std::fflush(stdout);
    }
    SignalReady(options.readyEvent);
    // The fixed test pattern stays quiet: tests read the flag themselves.
    Stream(writer, source, header, options.picture != Picture::Bytes);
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
