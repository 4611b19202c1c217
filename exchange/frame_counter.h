// The producer's frame counter (the header's first field): one more with
// every frame, skipping 0, which means "not numbered", and read only from a
// producer that tags its header as numbered. Both sides use these
// functions, so that a client reads a gap exactly where frames were lost.
#pragma once

#include <cstdint>

#include "exchange/shared_names.h"

// The header's frame number, or 0 when the producer does not number its
// frames: without the tag, offset 0 is not read.
constexpr uint32_t FrameNumberOf(const FrameRegionHeader& header) {
  return header.numberingTag == kFrameNumberingTag ? uint32_t(header.frameCounter) : 0;
}

// The number after `counter`. After 0xFFFFFFFF comes 2, not 1: the parity
// alternates with every frame, which the wake events rely on.
constexpr uint32_t NextFrameCounter(uint32_t counter) {
  const uint32_t next = counter + 1;
  return next == 0 ? 2 : next;
}

// True when `counter` does not follow `previous` directly: frames between
// them were never seen (or the numbers went back). Not for an unnumbered
// frame or the first one.
constexpr bool IsFrameCounterGap(uint32_t previous, uint32_t counter) {
  return previous != 0 && counter != 0 && counter != previous && counter != NextFrameCounter(previous);
}

// True when `counter` comes before `previous`: a producer that restarted
// its numbers, not one that went on. Not for an unnumbered
// frame or the first one.
constexpr bool IsFrameCounterBack(uint32_t previous, uint32_t counter) {
  return previous != 0 && counter != 0 && int32_t(counter - previous) < 0;
}
