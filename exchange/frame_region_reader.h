// Reads the producer's frame region: its header, to describe the stream, and
// whole frames, to fill samples. Holds the region handle (opened on first
// use, then kept); what a read found goes back to its caller, so no read
// leaves state behind for another thread to misread.
//
// A numbered frame counts only while its producer owns the camera's
// producer lock: a reader that finds a numbered frame and nobody owning the
// lock withdraws the frame for the dead producer, writing "no frame" as a
// producer that stops writes it, so that every client shows the notice and
// a producer that comes next, numbering or not, is read as what it is. Each
// reader looks at the lock (without taking it) at most four times a second,
// and only while the header holds a numbered frame.
//
// A camera's global frame region is the Media Foundation source's: read
// only when this process's account owns it (the source that made it, or
// another source of the Frame Server's account). One that someone else
// made first (an administrator's or a service's process, which may create
// global sections) is never read, so its maker chooses neither the modes a
// source offers nor the frames it shows.
//
// Threads: frame reads run on the streaming thread, header reads on client
// threads. Every read takes the producer's named mutex for its own duration
// only, so reads from different threads exclude one another as well.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "exchange/camera_identity.h"
#include "exchange/producer_presence.h"
#include "exchange/shared_names.h"
#include "win32/mapped_view.h"
#include "win32/mutex_ownership.h"
#include "win32/shared_handle_slot.h"

class FrameRegionReader {
 public:
  // The camera whose region has these names; camera 1 for other names.
  explicit FrameRegionReader(const FrameRegionNames& names = kCameraRegionNames)
      : FrameRegionReader(names, CameraIdentityOf(CameraNumberOfFrameRegion(names.region))) {}
  // Camera k's region.
  explicit FrameRegionReader(const CameraIdentity& camera) : FrameRegionReader(camera.frame, camera) {}
  // Another region of camera k's (its global frame region), whose numbered
  // frames come from camera k's producer too.
  FrameRegionReader(const FrameRegionNames& names, const CameraIdentity& camera)
      : names_(names), camera_(camera), presence_(camera.producerLock) {}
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
  // bytes of any frame. 0 without a region or a numbering producer. When
  // the producer lock is due a look, looks (under the producer's mutex) and
  // withdraws the frame of a producer that is gone.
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
  // until a producer writes a whole frame again. A numbered frame whose
  // producer is gone is withdrawn the same way (see the top of this file).
  template <typename Visit>
  bool VisitFrame(Visit&& visit, DWORD timeoutMs = kSharedMutexTimeoutMs, HANDLE cancel = nullptr) {
    const RegionBytes region = Region();
    if (region.data == nullptr || region.size < sizeof(FrameRegionHeader)) return false;
    auto lock = LockRegion(timeoutMs, cancel);
    if (!lock.owned()) return false;
    if (lock.abandoned()) MarkNoFrame();
    FrameRegionHeader header;
    std::memcpy(&header, region.data, sizeof header);
    if (lock.abandoned()) {
      header.dataLength = 0;  // also when the mark could not be written
    } else {
      WithdrawIfProducerGone(header);
    }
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
  // With the producer's mutex owned and `header` just read: when it holds a
  // number, a look is due and nobody owns the producer lock, writes
  // the "no frame" a stopping producer writes (the next number, no tag)
  // into the region and into `header`.
  void WithdrawIfProducerGone(FrameRegionHeader& header);
  // True when the producer lock is due a look.
  bool LookDue() const { return LONG(GetTickCount() - nextLookAt_.load(std::memory_order_relaxed)) >= 0; }
  // Writes `header` over the region's; the caller owns the producer's mutex.
  bool WriteHeader(const FrameRegionHeader& header);

  const FrameRegionNames names_;
  const CameraIdentity& camera_;

  win32::SharedHandleSlot frameRegionHandle;
  win32::SharedHandleSlot frameMutex_;
  std::mutex viewLock_;  // guards making the view, not reading through it
  win32::MappedView view_;
  size_t viewSize_ = 0;

  std::mutex lookLock_;  // one look at the producer lock at a time; nobody waits for it
  ProducerPresence presence_;
  // GetTickCount when the next look is due (a 32-bit count compared by its
  // difference, so that it wraps harmlessly); the first is due at once.
  std::atomic<DWORD> nextLookAt_{GetTickCount()};
};
