// What goes into one sample's buffer: the producer's newest frame or the
// placeholder, in the layout and size of the connected type and never
// beyond the buffer. A numbered frame that already matches is copied
// straight out of the region, and a later sample that repeats it copies it
// from there again while its number stands; any other producer frame goes
// through the camera's own copy (converted once per numbered frame), which
// repeats come from. Nothing is ever read back from a sample's buffer: the
// client may have changed it, and it may be memory that is slow to read.
// Compressed bytes only ever reach a connection of their own layout and
// size. When the producer's mutex cannot be had in time, the fill repeats
// what the client last got. Nothing here throws: memory that cannot be had
// shows the placeholder and is counted.
//
// Threads: the streaming thread only. A fill takes these locks, one at a
// time and each briefly: the reader's view lock (to make the view, once),
// the producer's mutex (once per new frame, to read the header, and for a
// copy of an older producer's frame; never for a conversion, a numbered
// frame's copy or a repeat, nor for a numbered frame its wake event said
// was whole while its header repeats the frame before it's) and the placeholder's pointer lock (to take
// the picture). None is held while another is taken.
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
  // A real break before this picture: a switch between the notice and
  // frames, numbers that went back (a producer that restarted them), a
  // numbered frame the fills saw but could not show, or, for a compressed
  // stream, any frame skipped. Frames a producer faster than the client
  // writes in between are no break.
  bool discontinuity = false;
};

class FrameDelivery {
 public:
  explicit FrameDelivery(FrameRegionReader& reader) : reader_(reader) {}
  FrameDelivery(const FrameDelivery&) = delete;
  FrameDelivery& operator=(const FrameDelivery&) = delete;

  // Fills data[0..capacity) for `format`. Waits for the producer's mutex at
  // most `mutexTimeoutMs`, and not past `cancel` when that is given.
  // `knownWhole`: the number of a frame the caller knows was written whole
  // (its wake event was set), which may then be read without the mutex
  // (see FrameRegionReader::VisitWholeFrame); 0 for none.
  FillOutcome Fill(uint8_t* data, size_t capacity, const SampleFormat& format,
                   DWORD mutexTimeoutMs = kSharedMutexTimeoutMs, HANDLE cancel = nullptr, uint32_t knownWhole = 0);

  // The picture fills show while the producer has none: a camera owner's
  // own, or (null, the default) the module's built-in notice. Set before
  // streaming starts; it is never changed while a fill runs.
  void SetPlaceholder(std::shared_ptr<const PlaceholderFrame> picture) { ownPlaceholder_ = std::move(picture); }

  // The number of the last numbered frame a fill delivered; 0 for none.
  uint32_t lastCounter() const { return lastCounter_; }
  // The number the last fill found in the header, whatever it showed; 0
  // when the producer does not number its frames.
  uint32_t lastCounterRead() const { return lastRead_; }
  // Fills that showed the placeholder because memory could not be had.
  uint64_t allocationFailures() const { return allocationFailures_; }

 private:
  enum class Read { NoFrame, Unread, SameFrame, InSample, InKept, Convert };
  struct ReadResult {
    Read read = Read::NoFrame;
    bool producerFrame = false;
    uint32_t counter = 0;          // the frame's number (FrameNumberOf); 0 for an unnumbered one
    FrameRegionHeader header{};    // of the frame read
    FrameGeometry geometry{};      // of a frame to convert
    size_t length = 0;             // the bytes the sample carries
    const uint8_t* frame = nullptr;  // the frame's bytes in the region's view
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
                               HANDLE cancel, uint32_t knownWhole);
  // The frame numbered `knownWhole`, read without the mutex when the
  // region still holds it as the frame before it was held; false when it
  // must be read under the mutex.
  bool ReadKnownWhole(uint32_t knownWhole, const SampleFormat& format, uint8_t* data, size_t capacity,
                      ReadResult& result);
  // What the header describes and what to copy, for either read.
  void Examine(const FrameRegionHeader& header, const uint8_t* frame, size_t available, const SampleFormat& format,
               uint8_t* data, size_t capacity, CopyAt copyAt, ReadResult& result);
  // One look at the region under the producer's mutex: what the header
  // holds and what to copy. An older producer's frame is always copied
  // there; a numbered one, with CopyAt::AfterRelease, is left pending.
  ReadResult ReadUnderMutex(const SampleFormat& format, uint8_t* data, size_t capacity, DWORD timeoutMs,
                            HANDLE cancel, CopyAt copyAt);
  // The numbered frame the client last got, while the header still holds
  // its number: again, without the producer's mutex.
  bool RepeatUnchanged(const SampleFormat& format, uint8_t* data, size_t capacity, FillOutcome& outcome);
  // The last picture again, the placeholder included, when it fits the
  // connection.
  bool Repeat(const SampleFormat& format, uint8_t* data, size_t capacity, FillOutcome& outcome);
  // The last producer frame delivered again, as delivered, when it fits
  // and is still whole where it is kept.
  bool RepeatShown(const SampleFormat& format, uint8_t* data, size_t capacity, FillOutcome& outcome);
  // Books a new producer frame that a fill has put into `data`.
  void Show(const ReadResult& read, const SampleFormat& format, const uint8_t* data, FillOutcome& outcome);
  // The camera's own copy is about to be overwritten: nothing repeats from it.
  void ForgetKept() {
    if (shown_.inRegion == nullptr) shown_.valid = false;
  }
  void FillWithPlaceholder(const SampleFormat& format, uint8_t* data, size_t capacity, FillOutcome& outcome);
  void CountAllocationFailure() { ++allocationFailures_; }

  FrameRegionReader& reader_;
  std::shared_ptr<const PlaceholderFrame> ownPlaceholder_;
  FrameConverter converter_;
  ScratchBuffer source_;  // a producer frame kept for conversion after the mutex is released
  ScratchBuffer kept_;    // the camera's own copy of the last producer picture, as delivered
  uint32_t lastCounter_ = 0;
  uint32_t lastRead_ = 0;
  uint32_t missed_ = 0;   // a numbered frame a fill saw but could not read; 0: none
  uint64_t allocationFailures_ = 0;

  // What the client last got from the producer, as delivered.
  struct Shown {
    bool valid = false;
    FrameGeometry geometry{};    // the connection's
    FrameRegionHeader source{};  // the header it came with
    uint32_t counter = 0;        // its number; 0 for an unnumbered frame
    size_t length = 0;
    bool syncPoint = true;
    // A numbered frame that matched: still in the region's view while the
    // header holds its number. Null: the picture is in kept_.
    const uint8_t* inRegion = nullptr;
  } shown_;
  enum class Showing { Nothing, Placeholder, Frame };
  Showing showing_ = Showing::Nothing;  // what the last fill showed

  struct ConvertedPlaceholder {
    std::shared_ptr<const PlaceholderFrame> source;
    FrameGeometry geometry{};
    ScratchBuffer bytes;
  } placeholder_;  // the picture never changes, so it is converted once per connection
};
