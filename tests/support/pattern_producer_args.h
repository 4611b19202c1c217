// What the tests' producer programs on the SDK take first on their command
// lines, CAMERA WIDTH HEIGHT SEED, and the YUY2 frame of the tests' byte
// pattern (tools/producer/test_pattern.h) they send with that seed. Each
// program links the SDK its own way (its DLL, or the static library), so
// this stays a header.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/producer/test_pattern.h"

struct PatternProducerArgs {
  int camera = 0, width = 0, height = 0;
  uint32_t seed = 0;

  // From argv[1] to argv[4]; the caller has checked that they are there.
  static PatternProducerArgs Read(wchar_t** argv) {
    return {_wtoi(argv[1]), _wtoi(argv[2]), _wtoi(argv[3]), uint32_t(_wtoi(argv[4]))};
  }

  std::vector<uint8_t> Frame() const {
    std::vector<uint8_t> frame(size_t(width) * size_t(height) * 2);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = PatternByte(i, seed);
    return frame;
  }
};
