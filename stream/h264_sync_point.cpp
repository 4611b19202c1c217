#include "stream/h264_sync_point.h"

namespace {

constexpr uint8_t kIdrSlice = 5;
constexpr size_t kLengthBytes = 4;

bool IsIdrHeader(uint8_t header) { return (header & 0x1F) == kIdrSlice; }

enum class Framing { NotThis, WithIdr, WithoutIdr };

// NAL units behind 4-byte lengths, when the lengths chain from the first
// byte exactly to the last and every unit has a header whose forbidden bit
// is clear. Annex B bytes almost never chain so (a start code read as a
// length points past the end or into the middle of a unit), and a
// length-prefixed unit's lengths hold the 00 00 01 an Annex B scan would
// take for a start code, so this framing is tried first.
Framing ReadLengthPrefixed(const uint8_t* bytes, size_t size) {
  bool idr = false;
  size_t at = 0;
  while (at < size) {
    if (size - at < kLengthBytes + 1) return Framing::NotThis;
    const size_t length = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 |
                          size_t(bytes[at + 3]);
    at += kLengthBytes;
    if (length == 0 || length > size - at || (bytes[at] & 0x80) != 0) return Framing::NotThis;
    idr = idr || IsIdrHeader(bytes[at]);
    at += length;
  }
  return idr ? Framing::WithIdr : Framing::WithoutIdr;
}

}  // namespace

bool HoldsH264IdrPicture(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size == 0) return true;
  const Framing prefixed = ReadLengthPrefixed(bytes, size);
  if (prefixed != Framing::NotThis) return prefixed == Framing::WithIdr;
  bool foundStartCode = false;
  // A start code's last byte is 01 after at least two zeros; the NAL unit
  // header follows it.
  for (size_t i = 2; i + 1 < size; ++i) {
    if (bytes[i] != 1 || bytes[i - 1] != 0 || bytes[i - 2] != 0) continue;
    foundStartCode = true;
    if (IsIdrHeader(bytes[i + 1])) return true;
  }
  return !foundStartCode;
}
