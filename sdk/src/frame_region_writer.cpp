#include "sdk/src/frame_region_writer.h"

#include <algorithm>
#include <cstring>

#include "exchange/frame_counter.h"
#include "exchange/shared_object_security.h"
#include "win32/named_mutex_lock.h"
#include "win32/section_size.h"

FrameRegionWriter::FrameRegionWriter(DWORD regionSize, const FrameRegionNames& names)
    : names_(names),
      mapping_(CreateFileMappingW(INVALID_HANDLE_VALUE, CameraObjectAttributes(), PAGE_READWRITE, 0, regionSize,
                                  names.region)),
      signal_(names),
      mirroredCamera_(CameraNumberOfFrameRegion(names.region)),
      mirror_(CameraIdentityOf(mirroredCamera_)) {
  if (mapping_) view_ = win32::MappedView(mapping_.get(), FILE_MAP_ALL_ACCESS);
  if (view_) regionSize_ = std::min<size_t>(regionSize, win32::SectionSize(mapping_.get(), view_));
  // A region a client kept from an earlier producer goes on with that
  // producer's numbers, so that no client takes this producer's first
  // frames for ones it has already shown.
  if (regionSize_ >= sizeof(FrameRegionHeader)) {
    int32_t previous = 0;
    std::memcpy(&previous, view_.data(), sizeof previous);
    lastCounter_ = uint32_t(previous);
  }
}

bool FrameRegionWriter::Write(const FrameRegionHeader& header, const uint8_t* frame,
                              size_t frameBytes) {
  win32::NamedMutexLock lock(names_.mutex, kSharedMutexTimeoutMs, CameraObjectAttributes());
  if (!lock.owned()) return false;
  const size_t headerBytes = std::min(sizeof header, regionSize_);
  std::memcpy(view_.data(), &header, headerBytes);
  const size_t room = regionSize_ - headerBytes;
  if (frame != nullptr) std::memcpy(view_.data() + headerBytes, frame, std::min(room, frameBytes));
  view_.Flush(0);
  return true;
}

bool FrameRegionWriter::WriteNumbered(FrameRegionHeader header, const uint8_t* frame, size_t frameBytes) {
  const uint32_t counter = NextFrameCounter(lastCounter_);
  header.frameCounter = int32_t(counter);
  // Frames carry the tag that says they are numbered. "No frame", which a
  // producer leaves when it stops, does not: an older producer that takes
  // the region next and leaves the first two fields alone is then read as
  // the older producer it is.
  header.numberingTag = header.dataLength != 0 ? kFrameNumberingTag : 0;
  signal_.BeforeWriting(counter);
  if (!Write(header, frame, frameBytes)) return false;
  lastCounter_ = counter;
  signal_.AfterWriting(counter);
  if (mirroredCamera_ != 0) mirror_.Write(header, frame, frameBytes);
  return true;
}

void FrameRegionWriter::PollMirror() {
  if (mirroredCamera_ == 0 || regionSize_ < sizeof(FrameRegionHeader)) return;
  // This writer is the region's one writer (the producer lock sees to it),
  // and nothing writes while this runs: the region holds the last frame it
  // wrote, and may be read without the mutex.
  FrameRegionHeader header;
  std::memcpy(&header, view_.data(), sizeof header);
  const size_t room = regionSize_ - sizeof header;
  const size_t frameBytes = header.dataLength > 0 ? std::min(room, size_t(header.dataLength)) : 0;
  mirror_.Poll(header, view_.data() + sizeof header, frameBytes);
}
