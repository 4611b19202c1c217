// One frame copied out of the producer's region: owned by the caller, valid
// after the producer's mutex has been released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

struct FrameSnapshot {
  // The header's dataLength as read, or 0 when the region was not read.
  int32_t dataLength = 0;
  // The copied frame bytes. Fewer than dataLength when the region ends
  // earlier than its header claims; none when dataLength is not positive or
  // the copy could not be allocated.
  std::unique_ptr<uint8_t[]> bytes;
  size_t byteCount = 0;
  size_t capacity = 0;  // bytes allocated behind `bytes`, for reuse

  // Room for `count` bytes, kept from earlier frames where it suffices.
  // False when the memory cannot be had.
  bool Reserve(size_t count) {
    if (capacity >= count) return true;
    bytes.reset(new (std::nothrow) uint8_t[count]);
    capacity = bytes ? count : 0;
    return bytes != nullptr;
  }
};
