// The producer's format codes against the values clients see, written out as
// raw numbers so that a wrong GUID or FOURCC cannot hide behind a shared macro.
#include "exchange/pixel_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr GUID kFourCcBase = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

GUID FourCcGuid(uint32_t first) {
  GUID guid = kFourCcBase;
  guid.Data1 = first;
  return guid;
}

const GUID kRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kRgb32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kArgb32 = {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};

struct Row {
  const char* name;
  int32_t formatCode;
  uint32_t compression;
  uint32_t bitCount;
  GUID subtype;
};

const Row kTable[] = {
    {"YUY2", 0, 0x32595559, 16, FourCcGuid(0x32595559)},
    {"RGB24", 2, 0, 24, kRgb24},
    {"UYVY", 3, 0x59565955, 16, FourCcGuid(0x59565955)},
    {"NV12", 4, 0x3231564E, 12, FourCcGuid(0x3231564E)},
    {"RGB32", 1, 0, 32, kRgb32},
    {"IYUV", 5, 0x56555949, 12, FourCcGuid(0x56555949)},
    {"ARGB32", 6, 0, 32, kArgb32},
    {"MJPG", 7, 0x47504A4D, 24, FourCcGuid(0x47504A4D)},
    {"H264", 8, 0x34363248, 24, FourCcGuid(0x34363248)},
};

void ExpectEntry(const PixelFormatEntry& entry, const Row& row) {
  EXPECT_EQ(entry.formatCode, row.formatCode) << row.name;
  EXPECT_EQ(entry.compression, row.compression) << row.name;
  EXPECT_EQ(entry.bitCount, row.bitCount) << row.name;
  EXPECT_TRUE(IsEqualGUID(entry.subtype, row.subtype)) << row.name;
}

TEST(PixelFormatTable, HoldsTheNineRowsInOrder) {
  ASSERT_EQ(PixelFormatTable.size(), std::size(kTable));
  for (size_t i = 0; i < std::size(kTable); ++i) ExpectEntry(PixelFormatTable[i], kTable[i]);
}

TEST(LookupPixelFormat, MapsEveryCodeToItsRow) {
  struct Case {
    int32_t code;
    size_t row;
  };
  const Case cases[] = {
      {0, 0}, {1, 4}, {2, 1}, {3, 2}, {4, 3}, {5, 5},
      {6, 4},  // ARGB32 frames are advertised as RGB32
      {7, 7}, {8, 8},
      {-1, 0}, {9, 0}, {1000, 0}, {INT32_MIN, 0}, {INT32_MAX, 0},  // unknown: YUY2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(&LookupPixelFormat(c.code), &PixelFormatTable[c.row]);
    ExpectEntry(LookupPixelFormat(c.code), kTable[c.row]);
  }
}

TEST(LookupPixelFormat, NeverGivesTheArgb32Row) {
  for (int32_t code = -2; code <= 10; ++code) {
    EXPECT_NE(&LookupPixelFormat(code), &PixelFormatTable[6]) << code;
  }
}

// Every row a subtype names but ARGB32: the producer's fourth byte is
// padding, and a client that took it for alpha would show holes.
TEST(FindPixelFormatBySubtype, FindsEveryRowButArgb32) {
  for (size_t i = 0; i < std::size(kTable); ++i) {
    SCOPED_TRACE(kTable[i].name);
    const PixelFormatEntry* found = FindPixelFormatBySubtype(kTable[i].subtype);
    if (kTable[i].formatCode == 6) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_EQ(found, &PixelFormatTable[i]);
    }
  }
}

}  // namespace
