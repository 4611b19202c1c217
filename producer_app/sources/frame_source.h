// What every source of pictures gives the pipeline: the newest picture on
// request, and words for what is wrong when it has none.
//
// Threads: a source is opened, read and destroyed on the pipeline's thread
// (COM initialised there, multithreaded); a device's own capture thread
// only hands pictures over under the source's lock.
#pragma once

#include <memory>
#include <string>

#include "producer_app/sources/source_choice.h"
#include "producer_app/sources/source_mode.h"
#include "producer_app/sources/video_frame.h"

namespace producer_app {

enum class SourceSignal {
  Picture,    // `frame` holds the newest picture (new when its sequence changed)
  NoPicture,  // nothing to show for now (no picture yet, a device that stalled)
  Lost,       // the source has gone (unplugged, taken, a window closed): the sender opens it again
};

struct SourceReading {
  SourceSignal signal = SourceSignal::NoPicture;
  std::wstring problem;  // words for the status line when there is no picture
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  // Starts the source; false with words in `error` when it cannot.
  virtual bool Open(std::wstring& error) = 0;

  // Copies the newest picture into `frame` when it is newer than the one
  // `frame` holds (by sequence); the frame's buffer is reused.
  virtual SourceReading Read(VideoFrame& frame) = 0;

  // Pictures a second the source makes of itself; 0 for a source that has
  // no rate of its own (a picture, the screen), which the output's rate paces.
  virtual double NativeRate() const = 0;

 protected:
  FrameSource() = default;
};

// The source for a choice; `mode` is used by devices (empty: the device's
// own current mode). Never null.
std::unique_ptr<FrameSource> CreateFrameSource(const SourceChoice& choice, const SourceMode& mode);

}  // namespace producer_app
