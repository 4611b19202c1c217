// Scoped ownership of a named mutex shared with other processes: creates or
// opens the mutex (asking only to wait for it and release it), waits for it
// with a time-out, and on destruction releases ownership (when it was
// gained) and closes the handle.
#pragma once

#include <windows.h>

#include "win32/mutex_ownership.h"
#include "win32/unique_handle.h"

namespace win32 {

class NamedMutexLock {
 public:
  // An abandoned mutex (its previous owner died) counts as owned: the wait
  // has transferred ownership to this thread all the same.
  // A mutex it creates gets `attributes` (the default descriptor when null).
  NamedMutexLock(const wchar_t* name, DWORD timeoutMs, SECURITY_ATTRIBUTES* attributes = nullptr)
      : mutex_(CreateMutexExW(attributes, name, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE)),
        ownership_(mutex_.get(), timeoutMs) {}

  bool owned() const { return ownership_.owned(); }

 private:
  UniqueHandle mutex_;  // released by ownership_ before it is closed
  MutexOwnership ownership_;
};

}  // namespace win32
