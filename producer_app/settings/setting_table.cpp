/*
 * Builds two texts from the table: the words for the size limits and a per-camera value's stored
 * name, "Effect 3".
 */
#include "producer_app/settings/setting_table.h"

namespace producer_app {

std::wstring SizeLimitText() {
  return L"sides of " + kWidthSetting.RangeText() + L" pixels and at most " + std::to_wstring(kLargestSentPixels) +
         L" pixels in all (3840 \u00d7 2160)";
}

std::wstring PerCameraName(const wchar_t* storedName, int camera) {
  return std::wstring(storedName) + L" " + std::to_wstring(camera);
}

}  // namespace producer_app
