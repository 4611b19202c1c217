// The producer's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pictures/frame_layouts.h"
#include "pictures/test_card.h"
#include "tools/producer/piped_layout.h"

enum class Picture { Bytes, Card, Png, Raw, Stdin };

struct ProducerOptions {
  int camera = 1;                        // whose region, capture flag and wake events
  int32_t width = 640;
  int32_t height = 480;
  int32_t formatCode = 0;
  const FrameFormat* format = nullptr;  // null for a code the tools do not lay out
  const PipedLayout* piped = nullptr;   // --stdin in one of ffmpeg's layouts (--pix-fmt)
  Picture picture = Picture::Card;
  TestCard card = TestCard::Bars;
  std::string file;
  double fps = 30;                       // 0 or 1 to 100; 0: one frame for pictures, as they come for --stdin
  std::optional<long long> dataLength;   // default: the frame's own size
  long long regionSize = 0;              // default: header plus data length
  uint32_t seed = 0;
  std::string then = "wait";
  long long captureRegionSize = 0;
  bool readCaptureFlag = false;
  std::string readyEvent;
  long long stopAfterMs = 0;             // 0: run until stopped
};

extern const char kProducerUsage[];

// 0 when the options are usable, -1 after --help, otherwise the exit code
// to leave with (a message has been printed).
int ParseProducerOptions(int argc, char** argv, ProducerOptions& options);
