// Reads the producer's frame region: its header, to describe the stream, and
// whole frames, to fill samples. Holds the region handle (opened on first
// use, then kept); what a read found goes back to its caller, so no read
// leaves state behind for another thread to misread.
//
// Threads: frame reads run on the streaming thread, header reads on client
// threads. Every read takes the producer's named mutex for its own duration
// only, so reads from different threads exclude one another as well.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "exchange/camera_identity.h"
#include "exchange/shared_names.h"
#include "win32/mapped_view.h"
#include "win32/mutex_ownership.h"
#include "win32/shared_handle_slot.h"

class FrameRegionReader {
 public:
  explicit FrameRegionReader(const FrameRegionNames& names = kCameraRegionNames)
      : names_(names), camera_(CameraIdentityOf(1)) {}
  // Camera k's region.
  explicit FrameRegionReader(const CameraIdentity& camera) : names_(camera.frame), camera_(camera) {}
  // Another region of camera k's (its global frame region).
  FrameRegionReader(const FrameRegionNames& names, const CameraIdentity& camera) : names_(names), camera_(camera) {}
  FrameRegionReader(const FrameRegionReader&) = delete;
  FrameRegionReader& operator=(const FrameRegionReader&) = delete;

  const FrameRegionNames& names() const { return names_; }
  // The camera whose capture flag a client of this region raises.
  const CameraIdentity& camera() const { return camera_; }

  // The header as the producer last wrote it; nothing when the region, its
  // mutex or a view of it cannot be had.
  std::optional<FrameRegionHeader> ReadFrameHeader(DWORD timeoutMs = kSharedMutexTimeoutMs);

  // The header's frame number (FrameNumberOf) as it reads now, without the
  // producer's mutex: a hint of whether a new frame is there. Read after a
  // copy from a frame read under the mutex, an unchanged number also says
  // the copy is whole: a numbering producer writes a new number before the
  // bytes of any frame. 0 without a region or a numbering producer.
  uint32_t PeekFrameCounter();

  // The header as it reads now, without the producer's mutex: a hint of
  // whether the format changed, which a read under the mutex confirms. A
  // field the producer is just writing may be the old or the new value.
  // Nothing without a region.
  std::optional<FrameRegionHeader> PeekFrameHeader();

  // Calls visit(header, frameBytes, available) while this thread owns the
  // producer's mutex, so a caller can copy straight out of the region.
  // `available` is what the region holds behind the header, which may be
  // less than the header's dataLength. False, without a call, when the
  // header could not be read: no region, or the mutex not had within
  // `timeoutMs` or before `cancel` (when given) is signalled.
  //
  // A mutex left abandoned means its producer died owning it, perhaps in
  // the middle of a frame: the region is marked "no frame" (under the
  // mutex, as a producer writes), so that no client shows those bytes
  // until a producer writes a whole frame again.
  template <typename Visit>
  bool VisitFrame(Visit&& visit, DWORD timeoutMs = kSharedMutexTimeoutMs, HANDLE cancel = nullptr) {
    const RegionBytes region = Region();
    if (region.data == nullptr || region.size < sizeof(FrameRegionHeader)) return false;
    auto lock = LockRegion(timeoutMs, cancel);
    if (!lock.owned()) return false;
    if (lock.abandoned()) MarkNoFrame();
    FrameRegionHeader header;
    std::memcpy(&header, region.data, sizeof header);
    if (lock.abandoned()) header.dataLength = 0;  // also when the mark could not be written
    visit(static_cast<const FrameRegionHeader&>(header), region.data + sizeof header,
          region.size - sizeof header);
    return true;
  }

 protected:
  // Null until the producer's region has been found.
  HANDLE FrameRegionHandle();

 private:
  struct RegionBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;  // what a read may touch: never beyond the region
  };
  // The region's bytes through a view mapped once and kept with the handle:
  // the region cannot change size while a handle holds it, and mapping it
  // anew for every frame costs a map, an unmap and a fault on every page.
  RegionBytes Region();
  win32::MutexOwnership LockRegion(DWORD timeoutMs, HANDLE cancel);
  // Writes a dataLength of 0 into the region's header; the caller owns the
  // producer's mutex.
  void MarkNoFrame();

  const FrameRegionNames names_;
  const CameraIdentity& camera_;

  win32::SharedHandleSlot frameRegionHandle;
  win32::SharedHandleSlot frameMutex_;
  std::mutex viewLock_;  // guards making the view, not reading through it
  win32::MappedView view_;
  size_t viewSize_ = 0;
};
