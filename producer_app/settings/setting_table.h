// The one table of the application's numeric settings: each one's stored
// name, its default and the values the camera takes, read by the settings
// store, the command line and the window alike, and the limits on a size
// the camera is sent at.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/camera_identity.h"
#include "exchange/frame_geometry.h"
#include "quorvia/producer.h"

namespace producer_app {

struct NumberSetting {
  const wchar_t* storedName;  // the value's name under the settings key
  int defaultValue;           // also what a missing or damaged value gives
  int low, high;              // what is taken, both ends included

  bool Takes(int64_t value) const { return value >= low && value <= high; }
  // "1 to 8"
  std::wstring RangeText() const { return std::to_wstring(low) + L" to " + std::to_wstring(high); }
};

inline constexpr NumberSetting kCameraSetting{L"Camera", kFirstCamera, kFirstCamera, kLastCamera};
// 0, the default, stands for the source's own rate and is not stored as a choice.
inline constexpr NumberSetting kRateSetting{L"Fps", 0, 1, 100};
// 0 x 0, the default, stands for the source's own size.
inline constexpr NumberSetting kWidthSetting{L"Width", 0, 1, kLargestFrameSide};
inline constexpr NumberSetting kHeightSetting{L"Height", 0, 1, kLargestFrameSide};
inline constexpr NumberSetting kMirrorSetting{L"Mirror", 0, 0, 1};
inline constexpr wchar_t kSourceStoredName[] = L"Source";
inline constexpr wchar_t kModeStoredName[] = L"Mode";
// Each camera keeps its own effect: stored as "Effect K" (text: none, blur or
// replace:PATH) and "Blur strength K", K the camera's number.
inline constexpr wchar_t kEffectStoredName[] = L"Effect";
inline constexpr NumberSetting kBlurStrengthSetting{L"Blur strength", 6, 1, 10};

// A per-camera value's stored name: "Effect 3".
std::wstring PerCameraName(const wchar_t* storedName, int camera);

static_assert(kLastCamera == QUORVIA_LAST_CAMERA, "the SDK and the camera's identity number the cameras alike");

// The most pixels a frame the application sends may have: the camera's
// largest frame, at 4 bytes a pixel.
inline constexpr int64_t kLargestSentPixels = int64_t(QUORVIA_LARGEST_FRAME_BYTES) / 4;

// A size the camera takes from the application: each side within the
// table's range and no more pixels than its largest frame.
inline bool IsSendableSize(int64_t width, int64_t height) {
  return kWidthSetting.Takes(width) && kHeightSetting.Takes(height) && width * height <= kLargestSentPixels;
}

// Words for a size the camera does not take, for the command line and the
// status line: "16384 × 16384 is more than the camera takes: ...".
std::wstring SizeLimitText();

}  // namespace producer_app
