#include "exchange/frame_region_reader.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "exchange/frame_counter.h"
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

void FrameRegionReader::MarkNoFrame() {
  HANDLE region = FrameRegionHandle();
  if (region == nullptr) return;
  // Rare (a producer died), so a view of its own, made and gone here.
  win32::MappedView writable(region, FILE_MAP_WRITE);
  if (!writable) return;
  const int32_t noFrame = 0;
  std::memcpy(writable.data() + offsetof(FrameRegionHeader, dataLength), &noFrame, sizeof noFrame);
}

uint32_t FrameRegionReader::PeekFrameCounter() {
  const RegionBytes region = Region();
  if (region.data == nullptr || region.size < sizeof(FrameRegionHeader)) return 0;
  // Aligned 32-bit loads (the view starts on a page): never torn. The fence
  // keeps them after whatever the caller read before, so that a number
  // unchanged after a copy covers the copied bytes.
  std::atomic_thread_fence(std::memory_order_acquire);
  const volatile uint32_t* words = reinterpret_cast<const volatile uint32_t*>(region.data);
  FrameRegionHeader header{};
  header.numberingTag = int32_t(words[1]);
  header.frameCounter = int32_t(words[0]);
  return FrameNumberOf(header);
}

std::optional<FrameRegionHeader> FrameRegionReader::PeekFrameHeader() {
  const RegionBytes region = Region();
  if (region.data == nullptr || region.size < sizeof(FrameRegionHeader)) return std::nullopt;
  // Field by field, each one aligned 32-bit load.
  const auto* fields = reinterpret_cast<const volatile int32_t*>(region.data);
  return FrameRegionHeader{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
}
