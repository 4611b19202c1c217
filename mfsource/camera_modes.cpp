#include "mfsource/camera_modes.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Media Foundation clients prefer NV12; the rest follow in the order
// clients most often ask for them.
int Preference(PixelLayout layout) {
  constexpr PixelLayout kOrder[] = {PixelLayout::Nv12, PixelLayout::Yuy2, PixelLayout::Rgb32, PixelLayout::Rgb24,
                                    PixelLayout::Uyvy, PixelLayout::Iyuv, PixelLayout::Mjpg, PixelLayout::H264};
  return int(std::find(std::begin(kOrder), std::end(kOrder), layout) - std::begin(kOrder));
}

bool SameSize(const CameraMode& a, const CameraMode& b) { return a.width == b.width && a.height == b.height; }

// Rates within a thousandth of each other are one rate (a producer's
// 333334 is the 30 a second of the list).
bool SameRate(int64_t a, int64_t b) { return std::llabs(a - b) * 1000 <= b; }

// The rates one size is offered at: the producer's first, when known.
std::vector<int64_t> OfferedIntervals(int64_t producerInterval, bool producerKnown) {
  std::vector<int64_t> intervals;
  if (producerKnown) intervals.push_back(producerInterval);
  for (const CommonModeRate& rate : kCommonModeRates) {
    const int64_t common = rate.interval;
    if (std::none_of(intervals.begin(), intervals.end(), [&](int64_t known) { return SameRate(known, common); })) {
      intervals.push_back(common);
    }
  }
  return intervals;
}

}  // namespace

std::vector<CameraMode> MediaFoundationOrder(const std::vector<StreamMode>& table, bool producerKnown) {
  std::vector<CameraMode> modes;
  for (const StreamMode& entry : table) {
    const CameraMode mode{entry.geometry.layout, entry.geometry.width, std::abs(entry.geometry.height),
                          entry.interval};
    // A bottom-up and a top-down RGB mode of one size are one mode here.
    if (std::none_of(modes.begin(), modes.end(), [&](const CameraMode& known) { return known == mode; })) {
      modes.push_back(mode);
    }
  }
  // Sizes keep the table's order; layouts within a size take Media
  // Foundation's.
  std::vector<CameraMode> ordered;
  for (const CameraMode& mode : modes) {
    if (std::any_of(ordered.begin(), ordered.end(), [&](const CameraMode& known) { return SameSize(known, mode); })) {
      continue;
    }
    std::vector<CameraMode> size;
    for (const CameraMode& candidate : modes) {
      if (SameSize(candidate, mode)) size.push_back(candidate);
    }
    std::stable_sort(size.begin(), size.end(), [](const CameraMode& a, const CameraMode& b) {
      return Preference(a.layout) < Preference(b.layout);
    });
    const int64_t producerInterval = size.front().interval;
    for (int64_t interval : OfferedIntervals(producerInterval, producerKnown)) {
      for (CameraMode rated : size) {
        // A compressed stream carries the producer's frames as they come.
        if (IsCompressed(rated.layout) && interval != producerInterval) continue;
        rated.interval = interval;
        ordered.push_back(rated);
      }
    }
  }
  return ordered;
}

std::vector<CameraMode> ReadCameraModes(FrameRegionReader& reader) {
  const CurrentFormat format = RefreshCurrentFormat(reader);
  return MediaFoundationOrder(BuildModeTable(format), format.dataLength != 0);
}
