// Bytes a stream keeps from one sample to the next (a conversion's steps, a
// frame copied out of the region, a picture to repeat): owned, kept from
// frame to frame, and grown without throwing, so that a frame too large for
// the memory there is fails one sample instead of ending the client.
//
// Threads: owned by one stream, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

class ScratchBuffer {
 public:
  // Room for `count` bytes at data(), the present allocation where it
  // suffices; false when the memory cannot be had (what was held is then
  // released, so that a failed frame leaves no large buffer behind).
  bool Reserve(size_t count) noexcept {
    if (count <= capacity_) return true;
    bytes_.reset();
    capacity_ = 0;
    bytes_.reset(new (std::nothrow) uint8_t[count]);
    if (bytes_) capacity_ = count;
    return bytes_ != nullptr;
  }

  uint8_t* data() const noexcept { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
};
