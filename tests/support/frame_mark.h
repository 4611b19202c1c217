// The word that fills every 32-bit place of a frame the protocol-only test
// producer process writes (tests/support/protocol_producer_process.cpp): a
// sample is whole when all its words are one frame's mark, and a client can
// tell which.
#pragma once

#include <cstddef>
#include <cstdint>

// Never 0, and never a word the notice's pixels begin with by chance: the
// fourth byte (an RGB32 pixel's unused one) is 0x5D.
constexpr uint32_t FrameMark(uint32_t seed, uint32_t frame) {
  return 0x5D000000u | ((seed & 0xFFu) << 16) | (frame & 0xFFFFu);
}

// The mark every word of `bytes` holds; 0 when they differ (a torn frame,
// or not one of the test producer's).
inline uint32_t WholeFrameMark(const uint8_t* bytes, size_t count) {
  if (count < 4 || count % 4 != 0) return 0;
  const uint32_t* words = reinterpret_cast<const uint32_t*>(bytes);
  for (size_t i = 1; i < count / 4; ++i) {
    if (words[i] != words[0]) return 0;
  }
  return (words[0] >> 24) == 0x5D ? words[0] : 0;
}
