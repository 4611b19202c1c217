// The producer SDK's C functions: one camera object per process, writing
// the protocol through the one frame region writer, pacing by deadline.
#include <windows.h>

#include <atomic>
#include <cmath>
#include <new>

#include "exchange/capture_flag.h"
#include "exchange/frame_geometry.h"
#include "exchange/shared_names.h"
#include "quorvia/producer.h"
#include "sdk/src/frame_region_writer.h"
#include "stream/frame_pacer.h"

struct quorvia_camera {
  quorvia_camera(const FrameGeometry& frameGeometry, int64_t frameInterval)
      : geometry(frameGeometry),
        interval(frameInterval),
        writer(DWORD(sizeof(FrameRegionHeader) + QUORVIA_LARGEST_FRAME_BYTES)) {}

  const FrameGeometry geometry;  // its layout is the format code
  const int64_t interval;        // 100-ns units; 0: frames go as they come
  FrameRegionWriter writer;
  FramePacer pacer;
  mutable ULONGLONG lastSeenInUse = 0;
};

namespace {

constexpr ULONGLONG kInUseWindowMs = 1500;

std::atomic<quorvia_camera*> openCamera{nullptr};

// The table's lookup falls back to another row for an unknown code, and
// gives code 6 the RGB32 row: both are refused.
bool IsKnownFormat(int format) { return LookupPixelFormat(format).formatCode == format; }

// "No frame": clients show their placeholder.
void WithdrawFrame(FrameRegionWriter& writer) {
  const FrameRegionHeader empty{};
  writer.Write(empty, nullptr, 0);
}

// A process that ends with a camera open leaves "no frame" behind, not a
// frozen last picture. In the DLL this runs at its detach.
struct WithdrawAtExit {
  ~WithdrawAtExit() {
    if (quorvia_camera* camera = openCamera.exchange(nullptr)) WithdrawFrame(camera->writer);
  }
} withdrawAtExit;

}  // namespace

extern "C" {

int QUORVIA_CALL quorvia_camera_open(int width, int height, enum quorvia_format format, double fps,
                                     quorvia_camera** out) {
  if (out == nullptr) return QUORVIA_ERROR_NULL_POINTER;
  *out = nullptr;
  if (!IsKnownFormat(format)) return QUORVIA_ERROR_BAD_FORMAT;
  if (!(fps >= 0) || std::isinf(fps)) return QUORVIA_ERROR_BAD_RATE;
  const FrameGeometry geometry{PixelLayout(format), width, height};
  if (width <= 0 || height <= 0 || !IsUsableGeometry(geometry)) return QUORVIA_ERROR_BAD_SIZE;
  if (FrameLayoutBytes(geometry) > QUORVIA_LARGEST_FRAME_BYTES) return QUORVIA_ERROR_BAD_SIZE;

  quorvia_camera* expected = nullptr;
  // Reserve the one place first, so that two threads cannot both open.
  auto* const reserved = reinterpret_cast<quorvia_camera*>(uintptr_t(1));
  if (!openCamera.compare_exchange_strong(expected, reserved)) return QUORVIA_ERROR_ALREADY_OPEN;
  void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(quorvia_camera));
  if (memory == nullptr) {
    openCamera = nullptr;
    return QUORVIA_ERROR_OUT_OF_MEMORY;
  }
  const int64_t interval = fps > 0 ? int64_t(std::llround(1e7 / fps)) : 0;
  auto* camera = new (memory) quorvia_camera(geometry, interval);
  if (!camera->writer.ok()) {
    camera->~quorvia_camera();
    HeapFree(GetProcessHeap(), 0, memory);
    openCamera = nullptr;
    return QUORVIA_ERROR_NO_REGION;
  }
  // Makes the capture flag region now, and keeps it, so that a flag a
  // client raises outlives that client; a flag already raised counts.
  if (TakeCaptureFlag() == 1) camera->lastSeenInUse = GetTickCount64();
  openCamera = camera;
  *out = camera;
  return QUORVIA_OK;
}

int QUORVIA_CALL quorvia_camera_send(quorvia_camera* camera, const void* frame, size_t bytes) {
  if (camera == nullptr || frame == nullptr) return QUORVIA_ERROR_NULL_POINTER;
  const bool compressed = IsCompressed(camera->geometry.layout);
  if (compressed ? bytes == 0 || bytes > QUORVIA_LARGEST_FRAME_BYTES : bytes != FrameLayoutBytes(camera->geometry)) {
    return QUORVIA_ERROR_FRAME_SIZE;
  }
  if (sizeof(FrameRegionHeader) + bytes > camera->writer.regionSize()) {
    // Half a frame would show as garbage, or as a broken compressed frame.
    WithdrawFrame(camera->writer);
    return QUORVIA_ERROR_REGION_TOO_SMALL;
  }
  const FrameRegionHeader header{0,
                                 0,
                                 int32_t(camera->interval),
                                 camera->geometry.width,
                                 camera->geometry.height,
                                 int32_t(bytes),
                                 int32_t(camera->geometry.layout)};
  return camera->writer.Write(header, static_cast<const uint8_t*>(frame), bytes) ? QUORVIA_OK : QUORVIA_ERROR_BUSY;
}

int QUORVIA_CALL quorvia_camera_in_use(const quorvia_camera* camera) {
  if (camera == nullptr) return QUORVIA_ERROR_NULL_POINTER;
  const ULONGLONG now = GetTickCount64();
  // Taken and cleared: a client that goes on raises it again.
  if (TakeCaptureFlag() == 1) camera->lastSeenInUse = now;
  return camera->lastSeenInUse != 0 && now - camera->lastSeenInUse < kInUseWindowMs ? 1 : 0;
}

void QUORVIA_CALL quorvia_camera_sleep_until_next_frame(quorvia_camera* camera) {
  if (camera == nullptr || camera->interval == 0) return;
  camera->pacer.WaitForNextFill(camera->interval);
}

void QUORVIA_CALL quorvia_camera_close(quorvia_camera* camera) {
  if (camera == nullptr) return;
  quorvia_camera* expected = camera;
  if (!openCamera.compare_exchange_strong(expected, nullptr)) return;  // not ours, or closed already
  WithdrawFrame(camera->writer);
  camera->~quorvia_camera();
  HeapFree(GetProcessHeap(), 0, camera);
}

const char* QUORVIA_CALL quorvia_error_text(int code) {
  switch (code) {
    case QUORVIA_OK: return "No error.";
    case QUORVIA_ERROR_NULL_POINTER: return "A pointer argument was null.";
    case QUORVIA_ERROR_BAD_SIZE:
      return "The frame size is not usable: each side must be 1 to 16384, even where the format shares colour "
             "between pixels, and the frame at most 3840 x 2160 x 4 bytes.";
    case QUORVIA_ERROR_BAD_FORMAT: return "The pixel format is not one of enum quorvia_format.";
    case QUORVIA_ERROR_BAD_RATE: return "The frame rate must be 0 (frames go as they come) or a positive number.";
    case QUORVIA_ERROR_FRAME_SIZE: return "The frame's byte count does not match the camera's format and size.";
    case QUORVIA_ERROR_ALREADY_OPEN: return "A camera is already open in this process; close it first.";
    case QUORVIA_ERROR_NO_REGION: return "The shared frame region could not be created.";
    case QUORVIA_ERROR_REGION_TOO_SMALL:
      return "A client still holds an older, smaller frame region, so this frame does not fit and was not sent; "
             "clients show their placeholder until they reopen the camera.";
    case QUORVIA_ERROR_BUSY: return "The frame mutex was held for over a second; this frame was not sent.";
    case QUORVIA_ERROR_OUT_OF_MEMORY: return "Out of memory.";
    default: return "Unknown error code.";
  }
}

}  // extern "C"
