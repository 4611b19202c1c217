#include "exchange/frame_region_reader.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>

#include "exchange/frame_counter.h"
#include "exchange/shared_names.h"
#include "exchange/shared_object_security.h"
#include "win32/mapped_view.h"
#include "win32/mutex_ownership.h"
#include "win32/sddl_descriptor.h"
#include "win32/section_size.h"

HANDLE FrameRegionReader::FrameRegionHandle() {
  if (HANDLE kept = frameRegionHandle.get()) return kept;
  win32::UniqueHandle opened(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, names_.region));
  if (!opened) return nullptr;
  if (std::wcscmp(names_.region, camera_.globalFrame.region) == 0 &&
      !win32::OwnedByThisAccount(opened.get(), win32::ProcessAccount())) {
    return nullptr;  // someone else's, made before the source's: never read
  }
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
  HANDLE mutex = win32::KeptNamedMutex(frameMutex_, names_.mutex, CameraObjectAttributes());
  return win32::MutexOwnership(mutex, timeoutMs, cancel);
}

std::optional<FrameRegionHeader> FrameRegionReader::ReadFrameHeader(DWORD timeoutMs) {
  std::optional<FrameRegionHeader> result;
  VisitFrame([&](const FrameRegionHeader& header, const uint8_t*, size_t) { result = header; }, timeoutMs);
  return result;
}

namespace {

// How often a reader looks at the producer lock while the header holds a
// numbered frame: a dead producer's last frame goes within a quarter of a
// second (and the sample's interval), at a few calls into the system four
// times a second, not one a sample.
constexpr DWORD kLookForProducerMs = 250;
// A look from a peek waits this long for the producer's mutex, then tries
// again at the next look.
constexpr DWORD kLookMutexTimeoutMs = 10;

}  // namespace

bool FrameRegionReader::WriteHeader(const FrameRegionHeader& header) {
  HANDLE region = FrameRegionHandle();
  if (region == nullptr) return false;
  // Rare (a producer died), so a view of its own, made and gone here.
  win32::MappedView writable(region, FILE_MAP_WRITE);
  if (!writable) return false;
  std::memcpy(writable.data(), &header, sizeof header);
  return true;
}

void FrameRegionReader::MarkNoFrame() {
  const RegionBytes region = Region();
  if (region.data == nullptr) return;
  FrameRegionHeader header;
  std::memcpy(&header, region.data, sizeof header);
  header.dataLength = 0;
  WriteHeader(header);
}

void FrameRegionReader::WithdrawIfProducerGone(FrameRegionHeader& header) {
  // "No frame" with the tag is what a producer that died holding the mutex
  // leaves (the abandoned mutex's mark): the tag goes too once it is gone.
  if (FrameNumberOf(header) == 0 || !LookDue()) return;
  const std::unique_lock<std::mutex> looking(lookLock_, std::try_to_lock);
  if (!looking.owns_lock()) return;
  nextLookAt_.store(GetTickCount() + kLookForProducerMs, std::memory_order_relaxed);
  // Asked while the producer's mutex is owned: a producer that takes the
  // lock after this look cannot write before the withdrawal is written, so
  // no new producer's frame is ever withdrawn.
  if (presence_.Look() != ProducerPresence::Answer::Gone) return;
  FrameRegionHeader noFrame = header;
  noFrame.frameCounter = int32_t(NextFrameCounter(uint32_t(header.frameCounter)));
  noFrame.numberingTag = 0;
  noFrame.dataLength = 0;
  WriteHeader(noFrame);
  header = noFrame;  // also when it could not be written: this read shows no frame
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
  const uint32_t number = FrameNumberOf(header);
  if (number == 0 || !LookDue()) return number;
  // Looks at the producer lock under the producer's mutex, as every read does.
  uint32_t after = number;
  VisitFrame([&](const FrameRegionHeader& read, const uint8_t*, size_t) { after = FrameNumberOf(read); },
             kLookMutexTimeoutMs);
  return after;
}

std::optional<FrameRegionHeader> FrameRegionReader::PeekFrameHeader() {
  const RegionBytes region = Region();
  if (region.data == nullptr || region.size < sizeof(FrameRegionHeader)) return std::nullopt;
  // Field by field, each one aligned 32-bit load.
  const auto* fields = reinterpret_cast<const volatile int32_t*>(region.data);
  return FrameRegionHeader{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
}
