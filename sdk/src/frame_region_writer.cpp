#include "sdk/src/frame_region_writer.h"

#include <algorithm>
#include <cstring>

#include "win32/named_mutex_lock.h"
#include "win32/section_size.h"

FrameRegionWriter::FrameRegionWriter(DWORD regionSize)
    : mapping_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, regionSize,
                                  kFrameRegionName)) {
  if (mapping_) view_ = win32::MappedView(mapping_.get(), FILE_MAP_ALL_ACCESS);
  if (view_) regionSize_ = std::min<size_t>(regionSize, win32::SectionSize(mapping_.get(), view_));
}

bool FrameRegionWriter::Write(const FrameRegionHeader& header, const uint8_t* frame,
                              size_t frameBytes) {
  win32::NamedMutexLock lock(kFrameMutexName, kSharedMutexTimeoutMs);
  if (!lock.owned()) return false;
  const size_t headerBytes = std::min(sizeof header, regionSize_);
  std::memcpy(view_.data(), &header, headerBytes);
  const size_t room = regionSize_ - headerBytes;
  if (frame != nullptr) std::memcpy(view_.data() + headerBytes, frame, std::min(room, frameBytes));
  view_.Flush(0);
  return true;
}
