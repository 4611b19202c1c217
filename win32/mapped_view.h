// Owns a view of a file mapping; unmaps it on destruction.
#pragma once

#include <windows.h>

#include <cstddef>
#include <utility>

namespace win32 {

class MappedView {
 public:
  MappedView() = default;
  // Maps the whole section. An invalid view when the map fails.
  MappedView(HANDLE mapping, DWORD access)
      : address_(MapViewOfFile(mapping, access, 0, 0, 0)) {}
  ~MappedView() { reset(); }

  MappedView(MappedView&& other) noexcept
      : address_(std::exchange(other.address_, nullptr)) {}
  MappedView& operator=(MappedView&& other) noexcept {
    if (this != &other) {
      reset();
      address_ = std::exchange(other.address_, nullptr);
    }
    return *this;
  }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  explicit operator bool() const { return address_ != nullptr; }
  unsigned char* data() const { return static_cast<unsigned char*>(address_); }

  // Bytes from the start of the view to the end of its last page. The
  // section itself may end earlier, inside that page.
  size_t ReservedSize() const {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address_, &info, sizeof info) == 0) return 0;
    return info.RegionSize;
  }

  void Flush(size_t bytes) const { FlushViewOfFile(address_, bytes); }

 private:
  void reset() {
    if (address_ != nullptr) UnmapViewOfFile(std::exchange(address_, nullptr));
  }

  void* address_ = nullptr;
};

}  // namespace win32
