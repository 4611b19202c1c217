#include "exchange/pixel_format.h"

namespace {

constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 |
         uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// DirectShow derives a subtype from a FOURCC by putting it in front of the
// base GUID XXXXXXXX-0000-0010-8000-00AA00389B71. Not every toolchain header
// carries all of these (H264 is missing from some), so they are built here.
constexpr GUID FourCcSubtype(uint32_t fourCc) {
  return {fourCc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

constexpr GUID kSubtypeRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID kSubtypeRgb32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID kSubtypeArgb32 = {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};

constexpr uint32_t kYuy2 = FourCc('Y', 'U', 'Y', '2');
constexpr uint32_t kUyvy = FourCc('U', 'Y', 'V', 'Y');
constexpr uint32_t kNv12 = FourCc('N', 'V', '1', '2');
constexpr uint32_t kIyuv = FourCc('I', 'Y', 'U', 'V');
constexpr uint32_t kMjpg = FourCc('M', 'J', 'P', 'G');
constexpr uint32_t kH264 = FourCc('H', '2', '6', '4');

constexpr size_t kYuy2Row = 0;
constexpr size_t kRgb32Row = 4;
constexpr int32_t kArgb32Code = 6;

}  // namespace

const std::array<PixelFormatEntry, 9> PixelFormatTable = {{
    {kYuy2, 16, FourCcSubtype(kYuy2), 0},
    {BI_RGB, 24, kSubtypeRgb24, 2},
    {kUyvy, 16, FourCcSubtype(kUyvy), 3},
    {kNv12, 12, FourCcSubtype(kNv12), 4},
    {BI_RGB, 32, kSubtypeRgb32, 1},
    {kIyuv, 12, FourCcSubtype(kIyuv), 5},
    {BI_RGB, 32, kSubtypeArgb32, 6},
    {kMjpg, 24, FourCcSubtype(kMjpg), 7},
    {kH264, 24, FourCcSubtype(kH264), 8},
}};

const PixelFormatEntry& LookupPixelFormat(int32_t formatCode) {
  if (formatCode == kArgb32Code) return PixelFormatTable[kRgb32Row];
  for (const PixelFormatEntry& entry : PixelFormatTable) {
    if (entry.formatCode == formatCode) return entry;
  }
  return PixelFormatTable[kYuy2Row];
}

const PixelFormatEntry& Rgb32PixelFormat() { return PixelFormatTable[kRgb32Row]; }

const PixelFormatEntry* FindPixelFormatBySubtype(const GUID& subtype) {
  for (const PixelFormatEntry& entry : PixelFormatTable) {
    // ARGB32 is never advertised: the producer's fourth byte is padding,
    // and as alpha it would make the picture see-through.
    if (entry.formatCode == kArgb32Code) continue;
    if (IsEqualGUID(entry.subtype, subtype)) return &entry;
  }
  return nullptr;
}
