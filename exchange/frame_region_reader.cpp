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
  win32::UniqueHandle opened(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, names_.region));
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

win32::MutexOwnership FrameRegionReader::LockRegion(DWORD timeoutMs, HANDLE cancel) {
  return win32::MutexOwnership(win32::KeptNamedMutex(frameMutex_, names_.mutex), timeoutMs, cancel);
}

std::optional<FrameRegionHeader> FrameRegionReader::ReadFrameHeader(DWORD timeoutMs) {
  std::optional<FrameRegionHeader> result;
  VisitFrame([&](const FrameRegionHeader& header, const uint8_t*, size_t) { result = header; }, timeoutMs);
  return result;
}

uint32_t FrameRegionReader::PeekFrameCounter() {
  const RegionBytes region = Region();
  if (region.data == nullptr || region.size < sizeof(FrameRegionHeader)) return 0;
  // One aligned 32-bit load (the view starts on a page): never torn, and a
  // value the producer is just changing only moves the hint by one frame.
  return reinterpret_cast<const volatile uint32_t*>(region.data)[0];
}

std::optional<FrameRegionHeader> FrameRegionReader::PeekFrameHeader() {
  const RegionBytes region = Region();
  if (region.data == nullptr || region.size < sizeof(FrameRegionHeader)) return std::nullopt;
  // Field by field, each one aligned 32-bit load.
  const auto* fields = reinterpret_cast<const volatile int32_t*>(region.data);
  return FrameRegionHeader{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
}
