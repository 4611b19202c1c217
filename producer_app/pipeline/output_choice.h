// The size and rate the camera is fed at: the source's own, or one of the
// camera's common sizes and one of the common rates.
#pragma once

#include <vector>

namespace producer_app {

struct OutputSize {
  int width = 0;  // 0 x 0: the source's own size
  int height = 0;
  bool operator==(const OutputSize& other) const { return width == other.width && height == other.height; }
  bool operator!=(const OutputSize& other) const { return !(*this == other); }
  bool SourceOwn() const { return width <= 0 || height <= 0; }
};

struct OutputChoice {
  OutputSize size;  // 0 x 0: the source's own
  int fps = 0;      // 0: the source's own (30 for a source without a rate)
  bool operator==(const OutputChoice& other) const { return size == other.size && fps == other.fps; }
  bool operator!=(const OutputChoice& other) const { return !(*this == other); }
};

// The camera's common sizes, largest first: 1920 x 1080 down to 320 x 240.
const std::vector<OutputSize>& CommonOutputSizes();

// 15, 24, 25, 30 and 60.
const std::vector<int>& CommonOutputRates();

// The rate a source without a rate of its own is sent at when the output
// says "the source's own".
inline constexpr int kDefaultOutputRate = 30;

// The size a source's picture is sent at: the choice's, else the
// picture's own; a picture of more pixels than the camera's largest frame
// (3840 x 2160: a phone's photo, a 5K monitor) is made smaller with its
// aspect kept, so that it still goes out.
OutputSize SentSize(const OutputSize& chosen, int pictureWidth, int pictureHeight);

// The rate frames go out at: the choice's, else the source's own rounded
// and kept within 1 .. 100, else kDefaultOutputRate.
int EffectiveOutputRate(const OutputChoice& choice, double sourceRate);

}  // namespace producer_app
