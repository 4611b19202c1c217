// Reads the producer's frame region: its header, to describe the stream, and
// whole frames, to fill samples. Holds the region handle (opened on first
// use, then kept) and the format state the reads update; the output pin
// builds on it.
//
// Threads: ReadFrame runs on the streaming thread, ReadFrameHeader on client
// threads. Every read takes the producer's named mutex for its own duration
// only, so reads from different threads exclude one another as well.
#pragma once

#include <cstdint>
#include <mutex>

#include "exchange/current_format.h"
#include "exchange/frame_snapshot.h"
#include "win32/mapped_view.h"
#include "win32/shared_handle_slot.h"

class FrameRegionReader {
 public:
  FrameRegionReader() = default;
  FrameRegionReader(const FrameRegionReader&) = delete;
  FrameRegionReader& operator=(const FrameRegionReader&) = delete;

  // Copies width and height into the two outputs and dataLength into the
  // current format; a non-zero dataLength also selects the pixel format from
  // the header's code. Writes nothing when the header cannot be read.
  void ReadFrameHeader(int32_t& width, int32_t& height);

  // Copies the newest frame out of the region. Stores the header's dataLength
  // in the current format when the header could be read.
  FrameSnapshot ReadFrame();

  // The same, into a buffer this reader keeps between calls, so a stream of
  // frames neither allocates nor touches fresh pages per frame. The result
  // is valid until the next call; for the streaming thread only.
  const FrameSnapshot& ReadNextFrame();

  CurrentFormat currentFormat;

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
  void ReadFrameInto(FrameSnapshot& snapshot);

  win32::SharedHandleSlot frameRegionHandle;
  win32::SharedHandleSlot frameMutex_;
  std::mutex viewLock_;  // guards making the view, not reading through it
  win32::MappedView view_;
  size_t viewSize_ = 0;
  FrameSnapshot streamingSnapshot_;
};
