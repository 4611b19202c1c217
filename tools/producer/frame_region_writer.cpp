/*
 * Creates the named shared memory region and copies a header and its frame into it while holding
 * the named mutex, so a reader that takes the same mutex never sees half a write.
 */
#include "tools/producer/frame_region_writer.h"

#include <algorithm>
#include <cstring>

#include "win32/named_mutex_lock.h"

FrameRegionWriter::FrameRegionWriter(DWORD regionSize)
    : regionSize_(regionSize),
      mapping_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, regionSize,
                                  kFrameRegionName)) {
  if (mapping_) view_ = win32::MappedView(mapping_.get(), FILE_MAP_ALL_ACCESS);
}

bool FrameRegionWriter::Write(const FrameRegionHeader& header, const uint8_t* frame,
                              size_t frameBytes) {
  win32::NamedMutexLock lock(kFrameMutexName, kSharedMutexTimeoutMs);
  if (!lock.owned()) return false;
  // A region smaller than the header gets only the header's first bytes, leaving room 0 for the
  // frame.
  const size_t headerBytes = std::min<size_t>(sizeof header, regionSize_);
  std::memcpy(view_.data(), &header, headerBytes);
  const size_t room = regionSize_ - headerBytes;
  if (frame != nullptr) std::memcpy(view_.data() + headerBytes, frame, std::min(room, frameBytes));
  view_.Flush(0);
  return true;
}
