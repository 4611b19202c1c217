#include "exchange/frame_region_reader.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "exchange/shared_names.h"
#include "win32/mapped_view.h"
#include "win32/mutex_ownership.h"

namespace {

// A view ends on a page boundary, but the producer's section may end inside
// that last page. The kernel knows the section's exact size.
struct SectionBasicInformation {
  PVOID baseAddress;
  ULONG allocationAttributes;
  LARGE_INTEGER maximumSize;
};
using NtQuerySectionFunction = LONG(NTAPI*)(HANDLE, int, PVOID, SIZE_T, SIZE_T*);
constexpr int kSectionBasicInformation = 0;

NtQuerySectionFunction NtQuerySectionEntry() {
  static const auto entry = reinterpret_cast<NtQuerySectionFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySection")));
  return entry;
}

// The bytes of the region that a read may touch: never more than the view
// holds, and no more than the section holds when its size can be learnt.
size_t ReadableRegionSize(HANDLE region, const win32::MappedView& view) {
  size_t size = view.ReservedSize();
  SectionBasicInformation info{};
  if (NtQuerySectionFunction query = NtQuerySectionEntry()) {
    if (query(region, kSectionBasicInformation, &info, sizeof info, nullptr) >= 0 &&
        info.maximumSize.QuadPart > 0) {
      size = std::min<ULONGLONG>(size, ULONGLONG(info.maximumSize.QuadPart));
    }
  }
  return size;
}

// Runs `read` on the region's bytes while this thread owns the producer's
// mutex. Returns false, without calling it, when the mutex is not had within
// its time-out or the region is too short to hold a header.
template <typename Read>
bool ReadLockedRegion(HANDLE mutex, const uint8_t* data, size_t size, Read&& read) {
  if (data == nullptr || size < sizeof(FrameRegionHeader)) return false;
  win32::MutexOwnership lock(mutex, kSharedMutexTimeoutMs);
  if (!lock.owned()) return false;
  FrameRegionHeader header;
  std::memcpy(&header, data, sizeof header);
  read(header, data + sizeof header, size - sizeof header);
  return true;
}

}  // namespace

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
    viewSize_ = view_ ? ReadableRegionSize(region, view_) : 0;
  }
  return {view_.data(), viewSize_};
}

void FrameRegionReader::ReadFrameHeader(int32_t& width, int32_t& height) {
  const RegionBytes region = Region();
  ReadLockedRegion(win32::KeptNamedMutex(frameMutex_, kFrameMutexName), region.data, region.size,
                   [&](const FrameRegionHeader& header, const uint8_t*, size_t) {
                     width = header.width;
                     height = header.height;
                     currentFormat.dataLength.store(header.dataLength);
                     if (header.dataLength != 0) {
                       currentFormat.pixelFormat = LookupPixelFormat(header.formatCode);
                     }
                   });
}

FrameSnapshot FrameRegionReader::ReadFrame() {
  FrameSnapshot snapshot;
  ReadFrameInto(snapshot);
  return snapshot;
}

const FrameSnapshot& FrameRegionReader::ReadNextFrame() {
  ReadFrameInto(streamingSnapshot_);
  return streamingSnapshot_;
}

void FrameRegionReader::ReadFrameInto(FrameSnapshot& snapshot) {
  snapshot.dataLength = 0;
  snapshot.byteCount = 0;
  const RegionBytes region = Region();
  ReadLockedRegion(win32::KeptNamedMutex(frameMutex_, kFrameMutexName), region.data, region.size,
                   [&](const FrameRegionHeader& header, const uint8_t* frame, size_t available) {
                     snapshot.dataLength = header.dataLength;
                     currentFormat.dataLength.store(header.dataLength);
                     if (header.dataLength <= 0) return;
                     // A region shorter than its header claims gives the part it holds.
                     const size_t count = std::min<size_t>(size_t(header.dataLength), available);
                     if (count == 0) return;
                     if (snapshot.capacity < count) {
                       snapshot.bytes.reset(new (std::nothrow) uint8_t[count]);
                       snapshot.capacity = snapshot.bytes ? count : 0;
                       if (!snapshot.bytes) return;
                     }
                     std::memcpy(snapshot.bytes.get(), frame, count);
                     snapshot.byteCount = count;
                   });
}
