// The producer SDK's C functions: one open camera object per camera number
// per process, writing the protocol through the one frame region writer,
// pacing by deadline.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "exchange/camera_identity.h"
#include "exchange/capture_flag.h"
#include "exchange/frame_geometry.h"
#include "exchange/global_region_names.h"
#include "exchange/shared_names.h"
#include "exchange/shared_object_security.h"
#include "quorvia/producer.h"
#include "sdk/src/frame_region_writer.h"
#include "sdk/src/name_fault.h"
#include "sdk/src/periodic_call.h"
#include "sdk/src/producer_lock.h"
#include "stream/frame_pacer.h"

struct quorvia_camera {
  quorvia_camera(std::unique_ptr<ProducerLock> heldLock, const CameraIdentity& cameraIdentity,
                 const FrameGeometry& frameGeometry, int64_t frameInterval)
      : lock(std::move(heldLock)),
        identity(cameraIdentity),
        geometry(frameGeometry),
        interval(frameInterval),
        writer(DWORD(sizeof(FrameRegionHeader) + QUORVIA_LARGEST_FRAME_BYTES), cameraIdentity.frame),
        mirrorWatch(DWORD(kGlobalMirrorCheckInterval / 10000), &quorvia_camera::WatchMirror, this) {}

  // Between the producer's frames, once a mirror check interval: a Media
  // Foundation source that starts reading gets the frame the region holds
  // (a still picture sent once), and the in-use answer learns of it.
  static void WatchMirror(void* self) {
    auto* camera = static_cast<quorvia_camera*>(self);
    std::lock_guard<std::timed_mutex> guard(camera->writerLock);
    camera->writer.PollMirror();
  }

  // First in, last out: the camera is this producer's until everything
  // else, the writer included, is gone.
  const std::unique_ptr<ProducerLock> lock;
  const CameraIdentity& identity;
  // Set at open; quorvia_camera_change_format changes them in place, on the
  // producer's thread as every send (the mirror's watch reads neither).
  FrameGeometry geometry;  // its layout is the format code
  int64_t interval;        // 100-ns units; 0: frames go as they come
  FrameRegionWriter writer;  // used under writerLock: the producer's thread and the mirror's watch share it
  std::timed_mutex writerLock;
  FramePacer pacer;
  // The number of the frame sent last, while it may be repeated: 0 after
  // a failed send and a change of format (under writerLock).
  uint32_t repeatable = 0;
  ULONGLONG lastSeenInUse = 0;  // when a client was last seen using the camera
  // Last: its thread ends before anything it uses goes.
  PeriodicCall mirrorWatch;
};

namespace {

constexpr ULONGLONG kInUseWindowMs = 1500;
// A Media Foundation source's stamp counts as use for this long: the in-use
// window, and the mirror's looks at it (about one a second) on top.
constexpr int64_t kSourceInUseWindow = int64_t(kInUseWindowMs) * 10000 + kGlobalMirrorCheckInterval;
// The rates a camera takes: the camera paces by intervals of 10 ms to 1 s.
constexpr double kSlowestRate = 1, kFastestRate = 100;

// The process's one place per camera number, taken by an open from its
// first step, so that two threads cannot both open the same camera.
std::atomic<bool> cameraPlaceTaken[kLastCamera] = {};
// The open cameras, each set only once it is whole: the exit handling below
// may run while another thread is still inside open, and must find either
// nothing or a camera, never a reservation.
std::atomic<quorvia_camera*> openCamera[kLastCamera] = {};

// The table's lookup falls back to another row for an unknown code, and
// gives code 6 the RGB32 row: both are refused.
bool IsKnownFormat(int format) { return LookupPixelFormat(format).formatCode == format; }

// The code for a squatted name, or `otherwise` when the name is fine.
// `access`: what the SDK opens that mutex with.
int NameFaultCode(const wchar_t* name, DWORD access, int otherKind, int denied, int otherwise) {
  switch (MutexNameFault(name, access)) {
    case NameFault::kOtherKind: return otherKind;
    case NameFault::kDenied: return denied;
    default: return otherwise;
  }
}

// "No frame": clients show their placeholder.
void WithdrawFrame(FrameRegionWriter& writer) {
  const FrameRegionHeader empty{};
  writer.WriteNumbered(empty, nullptr, 0);
}

// A process that ends with a camera open leaves "no frame" behind, not a
// frozen last picture. In the DLL this runs at its detach, when the
// process's other threads are gone: the mirror's watch may have died
// holding the writer's lock, which is then waited for only briefly.
struct WithdrawAtExit {
  ~WithdrawAtExit() {
    for (std::atomic<quorvia_camera*>& open : openCamera) {
      quorvia_camera* camera = open.exchange(nullptr);
      if (camera == nullptr) continue;
      const bool locked = camera->writerLock.try_lock_for(std::chrono::seconds(1));
      WithdrawFrame(camera->writer);
      if (locked) camera->writerLock.unlock();
    }
  }
} withdrawAtExit;

// QUORVIA_OK when the camera takes frames of this size, format and rate;
// `geometry` and `interval` then describe them.
int CheckFormat(int width, int height, int format, double fps, FrameGeometry& geometry, int64_t& interval) {
  if (!IsKnownFormat(format)) return QUORVIA_ERROR_BAD_FORMAT;
  // 0 is "frames go as they come"; any other rate must be one the camera
  // paces by (NaN fails both comparisons).
  if (fps != 0 && !(fps >= kSlowestRate && fps <= kFastestRate)) return QUORVIA_ERROR_BAD_RATE;
  geometry = FrameGeometry{PixelLayout(format), width, height};
  // A negative height is top-down RGB; the geometry check refuses it for YUV.
  if (width <= 0 || height == 0 || !IsUsableGeometry(geometry)) return QUORVIA_ERROR_BAD_SIZE;
  if (FrameLayoutBytes(geometry) > QUORVIA_LARGEST_FRAME_BYTES) return QUORVIA_ERROR_BAD_SIZE;
  // 100 000 to 10 000 000 for the rates taken: no overflow, never 0.
  interval = fps > 0 ? int64_t(std::llround(1e7 / fps)) : 0;
  return QUORVIA_OK;
}

// Why a frame, or "no frame", was not written: the frame mutex not had
// within the time-out, or not to be had at all.
int FrameWriteFault(const quorvia_camera* camera) {
  return NameFaultCode(camera->identity.frame.mutex, kSharedMutexAccess, QUORVIA_ERROR_MUTEX_NAME_OTHER_KIND,
                       QUORVIA_ERROR_MUTEX_NAME_DENIED, QUORVIA_ERROR_BUSY);
}

}  // namespace

extern "C" {

int QUORVIA_CALL quorvia_camera_open(int width, int height, enum quorvia_format format, double fps,
                                     quorvia_camera** out) {
  return quorvia_camera_open_number(1, width, height, format, fps, out);
}

int QUORVIA_CALL quorvia_camera_open_number(int number, int width, int height, enum quorvia_format format,
                                            double fps, quorvia_camera** out) {
  if (out == nullptr) return QUORVIA_ERROR_NULL_POINTER;
  *out = nullptr;
  if (!IsCameraNumber(number)) return QUORVIA_ERROR_BAD_CAMERA;
  const CameraIdentity& identity = CameraIdentityOf(number);
  std::atomic<bool>& placeTaken = cameraPlaceTaken[number - 1];
  FrameGeometry geometry{};
  int64_t interval = 0;
  if (const int problem = CheckFormat(width, height, format, fps, geometry, interval); problem != QUORVIA_OK) {
    return problem;
  }

  bool taken = false;
  if (!placeTaken.compare_exchange_strong(taken, true)) return QUORVIA_ERROR_ALREADY_OPEN;
  // Another process's producer of this camera: refused before anything of
  // the camera's is touched, so that its clients never notice (no region
  // made, no "no frame" left at close, its capture flag not taken).
  std::unique_ptr<ProducerLock> lock(new (std::nothrow) ProducerLock(identity.producerLock));
  if (lock == nullptr || !lock->held()) {
    placeTaken = false;
    if (lock == nullptr) return QUORVIA_ERROR_OUT_OF_MEMORY;
    // A name someone else holds is no producer of this camera.
    return NameFaultCode(identity.producerLock, MUTEX_ALL_ACCESS, QUORVIA_ERROR_LOCK_NAME_OTHER_KIND,
                         QUORVIA_ERROR_LOCK_NAME_DENIED, QUORVIA_ERROR_CAMERA_TAKEN);
  }
  // A frame mutex no producer can have would fail every send: said now.
  if (const int fault = NameFaultCode(identity.frame.mutex, kSharedMutexAccess, QUORVIA_ERROR_MUTEX_NAME_OTHER_KIND,
                                      QUORVIA_ERROR_MUTEX_NAME_DENIED, QUORVIA_OK);
      fault != QUORVIA_OK) {
    lock.reset();
    placeTaken = false;
    return fault;
  }
  void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(quorvia_camera));
  if (memory == nullptr) {
    placeTaken = false;
    return QUORVIA_ERROR_OUT_OF_MEMORY;
  }
  auto* camera = new (memory) quorvia_camera(std::move(lock), identity, geometry, interval);
  if (!camera->writer.ok()) {
    camera->~quorvia_camera();
    HeapFree(GetProcessHeap(), 0, memory);
    placeTaken = false;
    return QUORVIA_ERROR_NO_REGION;
  }
  // Makes the capture flag region now, and keeps it, so that a flag a
  // client raises outlives that client; a flag already raised counts.
  if (TakeCaptureFlag(identity) == 1) camera->lastSeenInUse = GetTickCount64();
  openCamera[number - 1] = camera;
  *out = camera;
  return QUORVIA_OK;
}

int QUORVIA_CALL quorvia_camera_send(quorvia_camera* camera, const void* frame, size_t bytes) {
  if (camera == nullptr || frame == nullptr) return QUORVIA_ERROR_NULL_POINTER;
  const bool compressed = IsCompressed(camera->geometry.layout);
  if (compressed ? bytes == 0 || bytes > QUORVIA_LARGEST_FRAME_BYTES : bytes != FrameLayoutBytes(camera->geometry)) {
    return QUORVIA_ERROR_FRAME_SIZE;
  }
  std::lock_guard<std::timed_mutex> guard(camera->writerLock);
  camera->repeatable = 0;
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
  if (camera->writer.WriteNumbered(header, static_cast<const uint8_t*>(frame), bytes)) {
    camera->repeatable = camera->writer.lastCounter();
    return QUORVIA_OK;
  }
  return FrameWriteFault(camera);
}

int QUORVIA_CALL quorvia_camera_send_repeat(quorvia_camera* camera) {
  if (camera == nullptr) return QUORVIA_ERROR_NULL_POINTER;
  std::lock_guard<std::timed_mutex> guard(camera->writerLock);
  // The region must still hold that frame: a client that found the frame
  // mutex abandoned has written "no frame" there.
  if (camera->repeatable == 0 || camera->writer.RegionFrameNumber() != camera->repeatable) {
    camera->repeatable = 0;
    return QUORVIA_ERROR_NOTHING_TO_REPEAT;
  }
  return QUORVIA_OK;
}

int QUORVIA_CALL quorvia_camera_in_use(quorvia_camera* camera) {
  if (camera == nullptr) return QUORVIA_ERROR_NULL_POINTER;
  const ULONGLONG now = GetTickCount64();
  // Taken and cleared: a client that goes on raises it again.
  const int32_t flag = TakeCaptureFlag(camera->identity);
  if (flag == 1) camera->lastSeenInUse = now;
  // A Media Foundation source in the Frame Server's session raises that
  // session's flag, never this one: its stamp in the state block tells.
  int64_t sourceReadAt = 0;
  {
    std::lock_guard<std::timed_mutex> guard(camera->writerLock);
    sourceReadAt = camera->writer.mirrorSourceReadAt();
  }
  if (sourceReadAt != 0 && MonotonicNow() - sourceReadAt < kSourceInUseWindow) camera->lastSeenInUse = now;
  if (flag == -1) {
    // A flag that cannot be read is said, not taken for "not in use".
    const int fault = NameFaultCode(camera->identity.captureMutex, kSharedMutexAccess,
                                    QUORVIA_ERROR_CAPTURE_NAME_OTHER_KIND, QUORVIA_ERROR_CAPTURE_NAME_DENIED,
                                    QUORVIA_OK);
    if (fault != QUORVIA_OK) return fault;
  }
  return camera->lastSeenInUse != 0 && now - camera->lastSeenInUse < kInUseWindowMs ? 1 : 0;
}

void QUORVIA_CALL quorvia_camera_sleep_until_next_frame(quorvia_camera* camera) {
  if (camera == nullptr || camera->interval == 0) return;
  camera->pacer.WaitForNextFill(camera->interval);
}

int QUORVIA_CALL quorvia_camera_change_format(quorvia_camera* camera, int width, int height,
                                              enum quorvia_format format, double fps) {
  if (camera == nullptr) return QUORVIA_ERROR_NULL_POINTER;
  FrameGeometry geometry{};
  int64_t interval = 0;
  if (const int problem = CheckFormat(width, height, format, fps, geometry, interval); problem != QUORVIA_OK) {
    return problem;
  }
  // The region, sized for the largest frame, and the lock stay; the next
  // frame's header carries the new geometry.
  std::lock_guard<std::timed_mutex> guard(camera->writerLock);
  camera->geometry = geometry;
  camera->interval = interval;
  camera->repeatable = 0;  // the frame sent last is not one of the new format
  return QUORVIA_OK;
}

int QUORVIA_CALL quorvia_camera_send_no_frame(quorvia_camera* camera) {
  if (camera == nullptr) return QUORVIA_ERROR_NULL_POINTER;
  std::lock_guard<std::timed_mutex> guard(camera->writerLock);
  const FrameRegionHeader empty{};
  camera->repeatable = 0;  // clients show the notice: nothing to repeat
  if (camera->writer.WriteNumbered(empty, nullptr, 0)) return QUORVIA_OK;
  return FrameWriteFault(camera);
}

void QUORVIA_CALL quorvia_camera_close(quorvia_camera* camera) {
  if (camera == nullptr) return;
  // Found by address among the open ones, never through the pointer: a
  // stale or foreign pointer is left alone.
  for (int index = 0; index < kLastCamera; ++index) {
    quorvia_camera* expected = camera;
    if (!openCamera[index].compare_exchange_strong(expected, nullptr)) continue;
    {
      std::lock_guard<std::timed_mutex> guard(camera->writerLock);
      WithdrawFrame(camera->writer);
    }
    camera->~quorvia_camera();
    HeapFree(GetProcessHeap(), 0, camera);
    cameraPlaceTaken[index] = false;
    return;
  }
}

const char* QUORVIA_CALL quorvia_error_text(int code) {
  switch (code) {
    case QUORVIA_OK: return "No error.";
    case QUORVIA_ERROR_NULL_POINTER: return "A pointer argument was null.";
    case QUORVIA_ERROR_BAD_SIZE:
      return "The frame size is not usable: each side must be 1 to 16384 (a negative height, for top-down rows, "
             "only for RGB), even where the format shares colour between pixels, and the frame at most "
             "3840 x 2160 x 4 bytes.";
    case QUORVIA_ERROR_BAD_FORMAT: return "The pixel format is not one of enum quorvia_format.";
    case QUORVIA_ERROR_BAD_RATE:
      return "The frame rate must be 0 (frames go as they come) or 1 to 100 frames a second.";
    case QUORVIA_ERROR_FRAME_SIZE: return "The frame's byte count does not match the camera's format and size.";
    case QUORVIA_ERROR_ALREADY_OPEN: return "This camera is already open in this process; close it first.";
    case QUORVIA_ERROR_NO_REGION: return "The shared frame region could not be created.";
    case QUORVIA_ERROR_REGION_TOO_SMALL:
      return "A client still holds an older, smaller frame region, so this frame does not fit and was not sent; "
             "clients show their placeholder until they reopen the camera.";
    case QUORVIA_ERROR_BUSY:
      return "The frame mutex (Global\\VellomarVCammutex, the camera's number after it for cameras 2 to 8) was held "
             "for over a second, by a client or another program; this frame was not sent.";
    case QUORVIA_ERROR_OUT_OF_MEMORY: return "Out of memory.";
    case QUORVIA_ERROR_BAD_CAMERA: return "The camera number must be 1 to 8.";
    case QUORVIA_ERROR_CAMERA_TAKEN:
      return "Another producer is sending to this camera; a camera takes one producer at a time on the machine, so "
             "stop that one or choose another camera number.";
    case QUORVIA_ERROR_LOCK_NAME_OTHER_KIND:
      return "The camera's producer lock, Global\\VellomarVCamProducer (the camera's number after it for cameras 2 "
             "to 8), is held by an object of another kind that another program made first: no producer can send to "
             "this camera. This is not another producer; end the program that holds the name (a handle search "
             "finds it), sign out the user who runs it, or restart Windows.";
    case QUORVIA_ERROR_LOCK_NAME_DENIED:
      return "The camera's producer lock, Global\\VellomarVCamProducer (the camera's number after it for cameras 2 "
             "to 8), belongs to another user account, which this account may not open: another user's producer or "
             "program holds this camera. Stop it in that user's session or sign that user out, or choose another "
             "camera number.";
    case QUORVIA_ERROR_MUTEX_NAME_OTHER_KIND:
      return "The frame mutex, Global\\VellomarVCammutex (the camera's number after it for cameras 2 to 8), is an "
             "object of another kind that another program made first, so no frame can be sent. End the program "
             "that holds the name (a handle search finds it), sign out the user who runs it, or restart Windows.";
    case QUORVIA_ERROR_MUTEX_NAME_DENIED:
      return "The frame mutex, Global\\VellomarVCammutex (the camera's number after it for cameras 2 to 8), belongs "
             "to another user account, which this account may not open (access denied, not a time-out), so no "
             "frame can be sent. Close the camera's apps and producers in that user's session, or sign that user "
             "out.";
    case QUORVIA_ERROR_CAPTURE_NAME_OTHER_KIND:
      return "The capture flag's mutex, Global\\VellomarVCamCapture (the camera's number after it for cameras 2 to "
             "8), is an object of another kind that another program made first, so whether an app uses the camera "
             "cannot be known; frames still go out. End the program that holds the name, or restart Windows.";
    case QUORVIA_ERROR_NOTHING_TO_REPEAT:
      return "There is no frame to repeat (none was sent since the camera was opened or its format changed, the "
             "last send failed, or the camera's region no longer holds it): send the frame itself.";
    case QUORVIA_ERROR_CAPTURE_NAME_DENIED:
      return "The capture flag's mutex, Global\\VellomarVCamCapture (the camera's number after it for cameras 2 to "
             "8), belongs to another user account, which this account may not open, so whether an app uses the "
             "camera cannot be known; frames still go out. Close the camera's apps in that user's session, or sign "
             "that user out.";
    default: return "Unknown error code.";
  }
}

}  // extern "C"
