// Looks at the capture flag region from the test's side.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "exchange/shared_names.h"
#include "win32/mapped_view.h"
#include "win32/unique_handle.h"

// The region's bytes as far as a view reaches (whole pages); empty when the
// region does not exist.
inline std::vector<uint8_t> CaptureRegionBytes() {
  win32::UniqueHandle region(OpenFileMappingW(FILE_MAP_READ, FALSE, kCaptureFlagRegionName));
  if (!region) return {};
  win32::MappedView view(region.get(), FILE_MAP_READ);
  if (!view) return {};
  return std::vector<uint8_t>(view.data(), view.data() + view.ReservedSize());
}

inline int32_t CaptureFlag() {
  std::vector<uint8_t> bytes = CaptureRegionBytes();
  int32_t flag = -1;
  if (bytes.size() >= 4) std::memcpy(&flag, bytes.data(), sizeof flag);
  return flag;
}


// Clears the flag so a test can see whether the next call raises it.
inline void ClearCaptureFlag() {
  win32::UniqueHandle region(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kCaptureFlagRegionName));
  if (!region) return;
  win32::MappedView view(region.get(), FILE_MAP_ALL_ACCESS);
  if (view) std::memset(view.data(), 0, sizeof(int32_t));
}
