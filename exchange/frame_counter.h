// The producer's frame counter (the header's first field): one more with
// every frame, skipping 0, which means "not numbered". Both sides use these
// two functions, so that a client reads a gap exactly where frames were lost.
#pragma once

#include <cstdint>

// The number after `counter`. After 0xFFFFFFFF comes 2, not 1: the parity
// alternates with every frame, which the wake events rely on.
constexpr uint32_t NextFrameCounter(uint32_t counter) {
  const uint32_t next = counter + 1;
  return next == 0 ? 2 : next;
}

// True when `counter` does not follow `previous` directly: frames between
// them were never seen. Not for an unnumbered frame or the first one.
constexpr bool IsFrameCounterGap(uint32_t previous, uint32_t counter) {
  return previous != 0 && counter != 0 && counter != previous && counter != NextFrameCounter(previous);
}
