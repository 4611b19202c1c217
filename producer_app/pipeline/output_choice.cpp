#include "producer_app/pipeline/output_choice.h"

#include <cmath>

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

int EffectiveOutputRate(const OutputChoice& choice, double sourceRate) {
  if (choice.fps >= 1 && choice.fps <= 100) return choice.fps;
  if (sourceRate >= 0.5 && std::isfinite(sourceRate)) {
    const long rounded = std::lround(sourceRate);
    return rounded < 1 ? 1 : rounded > 100 ? 100 : static_cast<int>(rounded);
  }
  return kDefaultOutputRate;
}

}  // namespace producer_app
