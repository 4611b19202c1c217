// A byte pattern that a reader can check without a copy of the frame: byte i
// of a frame written with a seed is a fixed function of both.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint8_t PatternByte(size_t index, uint32_t seed) {
  return uint8_t((index * 131u + (index >> 8) * 7u + seed) & 0xFF);
}
