/*
 * Turns a device mode into words for the user and into a settings text that can be parsed back.
 * Both writers share RateText, so a rate reads the same in each.
 */
#include "producer_app/sources/source_mode.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

namespace producer_app {
namespace {

std::wstring RateText(double fps) {
  wchar_t text[32];
  // A rate within 0.005 of a whole number loses its decimals: 29.998 gives "30", while 29.97 is
  // 0.03 away and stays "29.97".
  if (std::fabs(fps - std::round(fps)) < 0.005) {
    std::swprintf(text, 32, L"%d", static_cast<int>(std::lround(fps)));
  } else {
    std::swprintf(text, 32, L"%.2f", fps);
  }
  return text;
}

}  // namespace

std::wstring DescribeMode(const SourceMode& mode) {
  std::wstring text = std::to_wstring(mode.width) + L" \u00d7 " + std::to_wstring(mode.height);
  if (mode.fps > 0) text += L", " + RateText(mode.fps) + L" fps";
  if (!mode.format.empty()) text += L", " + mode.format;
  return text;
}

std::wstring FormatModeText(const SourceMode& mode) {
  if (mode.Empty()) return L"";
  return mode.format + L" " + std::to_wstring(mode.width) + L"x" + std::to_wstring(mode.height) + L"@" +
         RateText(mode.fps);
}

SourceMode ParseModeText(const std::wstring& text) {
  wchar_t format[16] = {};
  int width = 0, height = 0;
  double fps = 0;
  if (std::swscanf(text.c_str(), L"%15ls %dx%d@%lf", format, &width, &height, &fps) != 4) return {};
  // The rate test is written as a negated range so that NaN, which fails every comparison, is
  // refused too.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !(fps >= 0 && fps <= 1000)) return {};
  return {format, width, height, fps};
}

}  // namespace producer_app
