#include "exchange/frame_region_reader.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "exchange/shared_names.h"
#include "win32/mapped_view.h"
#include "win32/mutex_ownership.h"
#include "win32/section_size.h"


HANDLE FrameRegionReader::FrameRegionHandle() {
  if (HANDLE kept = frameRegionHandle.get()) return kept;
  win32::UniqueHandle opened(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kFrameRegionName));
  if (!opened) return nullptr;
  return frameRegionHandle.Adopt(std::move(opened));
}

FrameRegionReader::RegionBytes FrameRegionReader::Region() {
  HANDLE region = FrameRegionHandle();
  if (region == nullptr) return {};
  std::lock_guard<std::mutex> guard(viewLock_);
  if (!view_) {
    view_ = win32::MappedView(region, FILE_MAP_READ);
    viewSize_ = view_ ? win32::SectionSize(region, view_) : 0;
  }
  return {view_.data(), viewSize_};
}

win32::MutexOwnership FrameRegionReader::LockRegion() {
  return win32::MutexOwnership(win32::KeptNamedMutex(frameMutex_, kFrameMutexName), kSharedMutexTimeoutMs);
}

std::optional<FrameRegionHeader> FrameRegionReader::ReadFrameHeader() {
  std::optional<FrameRegionHeader> result;
  VisitFrame([&](const FrameRegionHeader& header, const uint8_t*, size_t) { result = header; });
  return result;
}

FrameSnapshot FrameRegionReader::ReadFrame() {
  FrameSnapshot snapshot;
  VisitFrame([&](const FrameRegionHeader& header, const uint8_t* frame, size_t available) {
    snapshot.dataLength = header.dataLength;
    if (header.dataLength <= 0) return;
    // A region shorter than its header claims gives the part it holds.
    const size_t count = std::min<size_t>(size_t(header.dataLength), available);
    if (count == 0 || !snapshot.Reserve(count)) return;
    std::memcpy(snapshot.bytes.get(), frame, count);
    snapshot.byteCount = count;
  });
  return snapshot;
}
