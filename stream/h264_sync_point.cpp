#include "stream/h264_sync_point.h"

namespace {
constexpr uint8_t kIdrSlice = 5;
}  // namespace

bool HoldsH264IdrPicture(const uint8_t* bytes, size_t size) {
  bool foundStartCode = false;
  // A start code's last byte is 01 after at least two zeros; the NAL unit
  // header follows it.
  for (size_t i = 2; i + 1 < size; ++i) {
    if (bytes[i] != 1 || bytes[i - 1] != 0 || bytes[i - 2] != 0) continue;
    foundStartCode = true;
    if ((bytes[i + 1] & 0x1F) == kIdrSlice) return true;
  }
  return !foundStartCode;
}
