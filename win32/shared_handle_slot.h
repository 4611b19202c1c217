// A handle slot that several threads may fill at once: the first handle stored
// wins and is kept until the slot is destroyed; any later one is closed.
#pragma once

#include <windows.h>

#include <atomic>

#include "win32/unique_handle.h"

namespace win32 {

class SharedHandleSlot {
 public:
  SharedHandleSlot() = default;
  ~SharedHandleSlot() { UniqueHandle closing(slot_.exchange(nullptr)); }

  SharedHandleSlot(const SharedHandleSlot&) = delete;
  SharedHandleSlot& operator=(const SharedHandleSlot&) = delete;

  HANDLE get() const { return slot_.load(std::memory_order_acquire); }

  // Stores the candidate unless another thread got there first; returns the
  // handle the slot holds afterwards. A losing candidate is closed.
  HANDLE Adopt(UniqueHandle candidate) {
    HANDLE expected = nullptr;
    if (slot_.compare_exchange_strong(expected, candidate.get(),
                                      std::memory_order_acq_rel)) {
      return candidate.release();
    }
    return expected;
  }

 private:
  std::atomic<HANDLE> slot_{nullptr};
};

}  // namespace win32
