// Scoped ownership of a mutex whose handle someone else keeps open: waits
// with a time-out, releases on destruction when ownership was gained.
#pragma once

#include <windows.h>

#include "win32/shared_handle_slot.h"

namespace win32 {

class MutexOwnership {
 public:
  // An abandoned mutex (its previous owner died) counts as owned.
  // With `cancel`, gives up at once when that is signalled first.
  MutexOwnership(HANDLE mutex, DWORD timeoutMs, HANDLE cancel = nullptr) : mutex_(mutex) {
    if (mutex_ == nullptr) return;
    HANDLE waits[] = {mutex_, cancel};
    const DWORD wait = WaitForMultipleObjects(cancel != nullptr ? 2 : 1, waits, FALSE, timeoutMs);
    abandoned_ = wait == WAIT_ABANDONED_0;
    owned_ = wait == WAIT_OBJECT_0 || abandoned_;
  }
  ~MutexOwnership() {
    if (owned_) ReleaseMutex(mutex_);
  }
  MutexOwnership(const MutexOwnership&) = delete;
  MutexOwnership& operator=(const MutexOwnership&) = delete;

  bool owned() const { return owned_; }
  // Owned because the previous owner died owning it: whatever it guarded
  // may be half written.
  bool abandoned() const { return abandoned_; }

 private:
  HANDLE mutex_;
  bool owned_ = false;
  bool abandoned_ = false;
};

// Opens (or creates) a named mutex once and keeps the handle in the slot,
// saving two calls into the system on every access after the first. Asks
// only to wait for it and release it; one it creates gets `attributes` (the
// default descriptor when null).
inline HANDLE KeptNamedMutex(SharedHandleSlot& slot, const wchar_t* name, SECURITY_ATTRIBUTES* attributes = nullptr) {
  if (HANDLE kept = slot.get()) return kept;
  UniqueHandle created(CreateMutexExW(attributes, name, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE));
  if (!created) return nullptr;
  return slot.Adopt(std::move(created));
}

}  // namespace win32
