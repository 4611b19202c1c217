// What the pin's streaming thread puts into each sample: time stamps that
// count samples, and the producer's newest frame or the placeholder, in the
// layout and size of the connected type and never beyond the sample's
// buffer. A frame that already matches goes in unchanged, copied straight
// out of the region; any other uncompressed frame, and the placeholder, is
// converted. Compressed bytes only ever reach a connection of their own
// layout and size.
//
// Threads: the streaming thread only. A fill takes these locks, one at a
// time and each briefly: the reader's view lock (to make the view, once),
// the producer's mutex (for a copy out of the region, never a conversion),
// the placeholder's pointer lock (to take the picture), and the capture
// flag's view lock and then its mutex (to raise the flag). None is held
// while another is taken.
#pragma once

#include <strmif.h>

#include <memory>
#include <vector>

#include "exchange/frame_geometry.h"
#include "exchange/frame_region_reader.h"
#include "exchange/frame_snapshot.h"
#include "stream/frame_conversion.h"
#include "stream/placeholder_frame.h"

// The connected type, as far as filling a sample needs it.
struct SampleFormat {
  FrameGeometry geometry;
  size_t imageSize;  // the type's biSizeImage: what an uncompressed sample carries
};

class FrameDelivery {
 public:
  explicit FrameDelivery(FrameRegionReader& reader) : reader_(reader) {}
  FrameDelivery(const FrameDelivery&) = delete;
  FrameDelivery& operator=(const FrameDelivery&) = delete;

  // Stamps the sample with streamTime .. streamTime + frameInterval (and
  // advances streamTime), marks it a sync point and fills it for `format`.
  // Always S_OK: the stream never ends by itself.
  HRESULT Fill(IMediaSample* sample, const SampleFormat& format, REFERENCE_TIME frameInterval,
               REFERENCE_TIME& streamTime);

 private:
  struct Buffer {
    BYTE* data;
    size_t capacity;
  };
  enum class Outcome { NoFrame, Untouched, Copied, Convert };
  struct ReadResult {
    bool producerFrame = false;  // the header announced one: the camera is in use
    Outcome outcome = Outcome::NoFrame;
    FrameGeometry geometry{};    // of the frame kept for conversion
    size_t copied = 0;
  };

  ReadResult ReadProducerFrame(const SampleFormat& format, const Buffer& out);
  // The placeholder, converted when the connection differs from it, or for
  // a compressed connection the last frame it was sent.
  void FillWithoutFrame(IMediaSample* sample, const SampleFormat& format, const Buffer& out);
  void CopyPlaceholder(const SampleFormat& format, const Buffer& out);

  FrameRegionReader& reader_;
  FrameConverter converter_;
  FrameSnapshot frame_;  // a producer frame kept for conversion after the mutex is released

  struct ConvertedPlaceholder {
    std::shared_ptr<const PlaceholderFrame> source;
    FrameGeometry geometry{};
    std::vector<uint8_t> bytes;
  } placeholder_;  // the picture never changes, so it is converted once per connection

  struct CompressedFrame {
    FrameGeometry geometry{};
    std::vector<uint8_t> bytes;
  } lastCompressed_;
};
