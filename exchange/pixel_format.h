// The producer names its pixel format with a small integer code; this table
// turns the code into what the pin advertises (biCompression, biBitCount and
// the media subtype). Read-only after load, so any thread may look up.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

struct PixelFormatEntry {
  uint32_t compression;  // a FOURCC in memory order, or 0 (BI_RGB)
  uint32_t bitCount;
  GUID subtype;
  int32_t formatCode;
};

extern const std::array<PixelFormatEntry, 9> PixelFormatTable;

// Code 6 (ARGB32) is advertised as RGB32; unknown codes fall back to YUY2.
const PixelFormatEntry& LookupPixelFormat(int32_t formatCode);

// The RGB32 row, the default whenever the producer has no frame.
const PixelFormatEntry& Rgb32PixelFormat();

// The row that advertises this media subtype, or null for a subtype the
// camera does not stream (ARGB32 included: code 6 is advertised as RGB32).
const PixelFormatEntry* FindPixelFormatBySubtype(const GUID& subtype);
