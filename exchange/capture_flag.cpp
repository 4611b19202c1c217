#include "exchange/capture_flag.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "exchange/shared_names.h"
#include "win32/mapped_view.h"
#include "win32/mutex_ownership.h"
#include "win32/shared_handle_slot.h"

namespace {

win32::SharedHandleSlot captureFlagRegion;
win32::SharedHandleSlot captureMutex;
// Mapped once and kept, like the handle: a flag raised for every frame
// should not map, flush and unmap a page every time.
std::mutex flagViewLock;
win32::MappedView flagView;

unsigned char* CaptureFlagBytes(HANDLE region) {
  std::lock_guard<std::mutex> guard(flagViewLock);
  if (!flagView) flagView = win32::MappedView(region, FILE_MAP_ALL_ACCESS);
  return flagView.data();
}

HANDLE CaptureFlagRegionHandle() {
  if (HANDLE kept = captureFlagRegion.get()) return kept;
  win32::UniqueHandle created(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                                 0, kCaptureFlagRegionSize,
                                                 kCaptureFlagRegionName));
  if (!created) return nullptr;
  return captureFlagRegion.Adopt(std::move(created));
}


// Runs `change` on the flag's bytes while this thread owns the capture
// mutex; false when the region, its view or the mutex cannot be had.
template <typename Change>
bool ChangeCaptureFlag(Change&& change) {
  HANDLE region = CaptureFlagRegionHandle();
  if (region == nullptr) return false;
  unsigned char* flag = CaptureFlagBytes(region);
  if (flag == nullptr) return false;
  win32::MutexOwnership lock(win32::KeptNamedMutex(captureMutex, kCaptureMutexName), kSharedMutexTimeoutMs);
  if (!lock.owned()) return false;
  change(flag);
  return true;
}

}  // namespace

void RaiseCaptureFlag() {
  ChangeCaptureFlag([](unsigned char* flag) {
    const int32_t inUse = 1;
    std::memcpy(flag, &inUse, sizeof inUse);
  });
}

int32_t TakeCaptureFlag() {
  int32_t taken = -1;
  ChangeCaptureFlag([&](unsigned char* flag) {
    std::memcpy(&taken, flag, sizeof taken);
    const int32_t cleared = 0;
    std::memcpy(flag, &cleared, sizeof cleared);
  });
  return taken;
}
