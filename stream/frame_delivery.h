// What goes into one sample's buffer: the producer's newest frame or the
// placeholder, in the layout and size of the connected type and never
// beyond the buffer. A frame that already matches is copied straight out of
// the region; any other uncompressed frame, and the placeholder, is
// converted, once per producer frame: later fills of the same numbered
// frame copy the picture kept from the first. Compressed bytes only ever
// reach a connection of their own layout and size. When the producer's
// mutex cannot be had in time, the fill repeats what the client last got.
// Nothing here throws: memory that cannot be had shows the placeholder and
// is counted.
//
// Threads: the streaming thread only. A fill takes these locks, one at a
// time and each briefly: the reader's view lock (to make the view, once),
// the producer's mutex (to read the header, and for a copy of an older
// producer's frame; never for a conversion, nor a numbered frame's copy)
// and the placeholder's pointer lock (to take the picture). None is held
// while another is taken.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "exchange/frame_geometry.h"
#include "exchange/frame_region_reader.h"
#include "stream/frame_conversion.h"
#include "stream/placeholder_frame.h"
#include "stream/scratch_buffer.h"

// The connected type, as far as filling a sample needs it.
struct SampleFormat {
  FrameGeometry geometry;
  size_t imageSize;  // the exact bytes of one uncompressed frame of `geometry`
};

// What one fill put into the buffer.
struct FillOutcome {
  size_t length = 0;           // the sample's actual data length
  bool producerFrame = false;  // the header announced a frame: the camera is in use
  bool repeated = false;       // the same picture as the previous fill (nothing new was read)
  bool syncPoint = true;       // decodable on its own
  bool counterGap = false;     // numbered frames were skipped since the last one delivered
};

class FrameDelivery {
 public:
  explicit FrameDelivery(FrameRegionReader& reader) : reader_(reader) {}
  FrameDelivery(const FrameDelivery&) = delete;
  FrameDelivery& operator=(const FrameDelivery&) = delete;

  // Fills data[0..capacity) for `format`. Waits for the producer's mutex at
  // most `mutexTimeoutMs`, and not past `cancel` when that is given.
  FillOutcome Fill(uint8_t* data, size_t capacity, const SampleFormat& format,
                   DWORD mutexTimeoutMs = kSharedMutexTimeoutMs, HANDLE cancel = nullptr);

  // Keeps the picture the last fill put into `data` (still the same
  // buffer, once the client has had it), so that a later fill can repeat it
  // without the region. Deferred to after delivery: the copy then costs the
  // client no latency. A fill that is not followed by this keeps nothing.
  void KeepDelivered(const uint8_t* data);

  // The picture fills show while the producer has none: a camera owner's
  // own, or (null, the default) the module's built-in notice. Set before
  // streaming starts; it is never changed while a fill runs.
  void SetPlaceholder(std::shared_ptr<const PlaceholderFrame> picture) { ownPlaceholder_ = std::move(picture); }

  // The counter of the last numbered frame a fill delivered; 0 for none.
  uint32_t lastCounter() const { return lastCounter_; }
  // The counter in the header the last fill read, whatever it showed.
  uint32_t lastCounterRead() const { return lastRead_; }
  // Fills that showed the placeholder because memory could not be had.
  uint64_t allocationFailures() const { return allocationFailures_; }

 private:
  enum class Read { NoFrame, Unread, SameFrame, Copied, Convert };
  struct ReadResult {
    Read read = Read::NoFrame;
    bool producerFrame = false;
    uint32_t counter = 0;
    FrameGeometry geometry{};  // of the frame kept for conversion
    FrameRegionHeader header{};  // of the frame read
    size_t copied = 0;
    struct {
      uint8_t* to = nullptr;
      const uint8_t* from = nullptr;  // in the region's view
      size_t bytes = 0;               // 0: nothing left to copy
    } pending;  // a numbered frame's copy, not yet made
  };
  enum class CopyAt { UnderMutex, AfterRelease };
  // The mutex was not had: nothing was read.
  static ReadResult Unread();

  ReadResult ReadProducerFrame(const SampleFormat& format, uint8_t* data, size_t capacity, DWORD timeoutMs,
                               HANDLE cancel);
  // One look at the region under the producer's mutex: what the header
  // holds and what to copy. An older producer's frame is always copied
  // there; a numbered one, with CopyAt::AfterRelease, is left pending.
  ReadResult ReadUnderMutex(const SampleFormat& format, uint8_t* data, size_t capacity, DWORD timeoutMs,
                            HANDLE cancel, CopyAt copyAt);
  // The last picture again, the placeholder included, when it fits the
  // connection.
  bool Repeat(const SampleFormat& format, uint8_t* data, size_t capacity, FillOutcome& outcome);
  // The last producer frame delivered again, as delivered, when it fits.
  bool RepeatOutput(const SampleFormat& format, uint8_t* data, size_t capacity, FillOutcome& outcome);
  // Keeps what a fill just delivered, so that a later fill can repeat it.
  void KeepOutput(const SampleFormat& format, const FrameRegionHeader& source, size_t length);
  void FillWithPlaceholder(const SampleFormat& format, uint8_t* data, size_t capacity, FillOutcome& outcome);
  void CountAllocationFailure() { ++allocationFailures_; }

  FrameRegionReader& reader_;
  std::shared_ptr<const PlaceholderFrame> ownPlaceholder_;
  FrameConverter converter_;
  ScratchBuffer source_;  // a producer frame kept for conversion after the mutex is released
  uint32_t lastCounter_ = 0;
  uint32_t lastRead_ = 0;
  uint64_t allocationFailures_ = 0;

  // What the client last got from the producer, as delivered.
  struct Output {
    bool valid = false;
    FrameGeometry geometry{};
    FrameRegionHeader source{};  // its counter is the frame's own number; 0 for an unnumbered one
    size_t length = 0;
    ScratchBuffer bytes;
  } output_;
  bool lastWasPlaceholder_ = false;
  struct PendingKeep {
    bool pending = false;
    FrameGeometry geometry{};
    FrameRegionHeader source{};
    size_t length = 0;
  } pendingKeep_;

  struct ConvertedPlaceholder {
    std::shared_ptr<const PlaceholderFrame> source;
    FrameGeometry geometry{};
    ScratchBuffer bytes;
  } placeholder_;  // the picture never changes, so it is converted once per connection
};
