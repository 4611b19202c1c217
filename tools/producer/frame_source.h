// What the producer sends: one fixed frame (a byte pattern, a picture file,
// raw bytes) or a test card rendered anew for every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/producer/options.h"

struct FrameSource {
  ProducerOptions options;
  std::vector<uint8_t> fixed;
  bool moving = false;

  std::vector<uint8_t> Frame(uint32_t index) const {
    if (!moving) return fixed;
    return EncodeFrame(*options.format, options.width, options.height,
                       RenderTestCard(options.card, options.width, options.height, index));
  }
};

// Loads the fixed frame the options name; false, with a message, when the
// file cannot be read or its picture does not suit the format.
bool LoadSource(ProducerOptions& options, FrameSource& source);
