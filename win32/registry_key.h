// Owns an open registry key.
#pragma once

#include <windows.h>

#include <utility>

namespace win32 {

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { reset(); }
  RegistryKey(RegistryKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  HKEY get() const { return key_; }
  // For the out-parameter of RegCreateKey/RegOpenKeyEx; closes the old key.
  HKEY* Put() {
    reset();
    return &key_;
  }
  void reset() {
    if (HKEY old = std::exchange(key_, nullptr)) RegCloseKey(old);
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace win32
