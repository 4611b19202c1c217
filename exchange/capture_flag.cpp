#include "exchange/capture_flag.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "exchange/shared_names.h"
#include "exchange/shared_object_security.h"
#include "win32/mapped_view.h"
#include "win32/mutex_ownership.h"
#include "win32/shared_handle_slot.h"

namespace {

// One camera's kept handles.
struct CaptureFlagHandles {
  win32::SharedHandleSlot region;
  win32::SharedHandleSlot mutex;
  // Mapped once and kept, like the handle: a flag raised for every frame
  // should not map, flush and unmap a page every time.
  std::mutex viewLock;
  win32::MappedView view;
};

CaptureFlagHandles cameraFlags[kLastCamera];

CaptureFlagHandles& HandlesOf(const CameraIdentity& camera) {
  return cameraFlags[IsCameraNumber(camera.number) ? camera.number - 1 : 0];
}

unsigned char* CaptureFlagBytes(CaptureFlagHandles& handles, HANDLE region) {
  std::lock_guard<std::mutex> guard(handles.viewLock);
  if (!handles.view) handles.view = win32::MappedView(region, FILE_MAP_ALL_ACCESS);
  return handles.view.data();
}

HANDLE CaptureFlagRegionHandle(CaptureFlagHandles& handles, const CameraIdentity& camera) {
  if (HANDLE kept = handles.region.get()) return kept;
  win32::UniqueHandle created(CreateFileMappingW(INVALID_HANDLE_VALUE, CameraObjectAttributes(), PAGE_READWRITE, 0,
                                                 kCaptureFlagRegionSize, camera.captureRegion));
  if (!created) return nullptr;
  return handles.region.Adopt(std::move(created));
}

// A flag that already reads 1 needs no raise: the producer clears it under
// the mutex, so a 1 seen here was set before any clear that follows. Raising
// it costs a mutex round trip, and clients raise it on every format query.
bool AlreadyRaised(const unsigned char* flag) {
  return *reinterpret_cast<const volatile int32_t*>(flag) == 1;
}

// Runs `change` on the flag's bytes while this thread owns the camera's
// capture mutex, unless `unneeded` says the bytes need no change; false
// when the region, its view or the mutex cannot be had.
template <typename Change, typename Unneeded>
bool ChangeCaptureFlag(const CameraIdentity& camera, DWORD timeoutMs, Change&& change, Unneeded&& unneeded) {
  CaptureFlagHandles& handles = HandlesOf(camera);
  HANDLE region = CaptureFlagRegionHandle(handles, camera);
  if (region == nullptr) return false;
  unsigned char* flag = CaptureFlagBytes(handles, region);
  if (flag == nullptr) return false;
  if (unneeded(flag)) return true;
  HANDLE mutex = win32::KeptNamedMutex(handles.mutex, camera.captureMutex, CaptureMutexAttributes());
  win32::MutexOwnership lock(mutex, timeoutMs);
  if (!lock.owned()) return false;
  change(flag);
  return true;
}

}  // namespace

void RaiseCaptureFlag(const CameraIdentity& camera, DWORD mutexTimeoutMs) {
  ChangeCaptureFlag(
      camera, mutexTimeoutMs,
      [](unsigned char* flag) {
        const int32_t inUse = 1;
        std::memcpy(flag, &inUse, sizeof inUse);
      },
      AlreadyRaised);
}

int32_t TakeCaptureFlag(const CameraIdentity& camera) {
  int32_t taken = -1;
  ChangeCaptureFlag(
      camera, kSharedMutexTimeoutMs,
      [&](unsigned char* flag) {
        std::memcpy(&taken, flag, sizeof taken);
        const int32_t cleared = 0;
        std::memcpy(flag, &cleared, sizeof cleared);
      },
      [](const unsigned char*) { return false; });
  return taken;
}
