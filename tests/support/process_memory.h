// Committed private memory of this process, summed over its address space
// (Wine answers PrivateUsage with 0). For leak checks and the benchmark.
#pragma once

#include <windows.h>

#include <cstddef>

inline size_t PrivateBytes() {
  size_t total = 0;
  MEMORY_BASIC_INFORMATION info;
  for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info; at += info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
    if (at + info.RegionSize < at) break;
  }
  return total;
}
