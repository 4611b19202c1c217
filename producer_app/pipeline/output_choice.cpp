/*
 * Settles the size and rate to send at: a fixed choice wins, and otherwise both are derived from
 * the source and kept within limits.
 */
#include "producer_app/pipeline/output_choice.h"

#include <algorithm>
#include <cmath>

#include "producer_app/settings/setting_table.h"

namespace producer_app {

const std::vector<OutputSize>& CommonOutputSizes() {
  static const std::vector<OutputSize> sizes = {
      {1920, 1080}, {1280, 720}, {960, 540}, {640, 480}, {640, 360}, {320, 240},
  };
  return sizes;
}

const std::vector<int>& CommonOutputRates() {
  static const std::vector<int> rates = {15, 24, 25, 30, 60};
  return rates;
}

OutputSize SentSize(const OutputSize& chosen, int pictureWidth, int pictureHeight) {
  if (!chosen.SourceOwn()) return chosen;
  constexpr double kLargestPixels = double(kLargestSentPixels);
  const double pixels = double(pictureWidth) * double(pictureHeight);
  if (pixels <= kLargestPixels) return {pictureWidth, pictureHeight};
  // The root spreads the reduction over both sides. With a limit of 3840 x 2160 pixels, 5120 x
  // 2880 gives 0.75 and so 3840 x 2160. Sides are cut down to even numbers, at least 2.
  const double scale = std::sqrt(kLargestPixels / pixels);
  const int width = std::max(2, static_cast<int>(pictureWidth * scale) & ~1);
  const int height = std::max(2, static_cast<int>(pictureHeight * scale) & ~1);
  return {width, height};
}

int EffectiveOutputRate(const OutputChoice& choice, double sourceRate) {
  if (kRateSetting.Takes(choice.fps)) return choice.fps;
  // NaN fails the comparison, and from 0.5 up lround gives at least 1; 29.97 becomes 30.
  if (sourceRate >= 0.5 && std::isfinite(sourceRate)) {
    const long rounded = std::lround(sourceRate);
    return rounded < kRateSetting.low ? kRateSetting.low : rounded > kRateSetting.high ? kRateSetting.high : static_cast<int>(rounded);
  }
  return kDefaultOutputRate;
}

}  // namespace producer_app
