// Owns memory the system allocated with LocalAlloc for the caller (a
// security descriptor from an SDDL string, a formatted message); frees it
// with LocalFree.
#pragma once

#include <windows.h>

#include <utility>

namespace win32 {

class LocalMemory {
 public:
  LocalMemory() = default;
  ~LocalMemory() { reset(); }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;

  void* get() const { return memory_; }
  // For an out-parameter; frees the old memory first.
  void** Put() {
    reset();
    return &memory_;
  }
  void reset() {
    if (void* old = std::exchange(memory_, nullptr)) LocalFree(old);
  }

 private:
  void* memory_ = nullptr;
};

}  // namespace win32
