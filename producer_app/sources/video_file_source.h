// A video file, played in a loop through Media Foundation's source reader:
// its first video stream decoded to NV12 (or YUY2 or RGB32, whichever the
// decoder gives), audio left unread. Each read shows the frame due at the
// time played so far, so the file keeps its own pace whatever the output's
// rate: frames are skipped for a slower output and repeated for a faster
// one. Its own rate is the output's when none is chosen. At the end the
// reader goes back to the start. A file that cannot be read any more is
// lost (the sender opens it again).
//
// Threads: opened, read and destroyed on the sender's thread (COM
// multithreaded); the reader is synchronous.
#pragma once

#include <mfidl.h>
#include <mfreadwrite.h>

#include <string>

#include "dshow/com_ptr.h"
#include "producer_app/sources/frame_source.h"

namespace producer_app {

class VideoFileSource final : public FrameSource {
 public:
  explicit VideoFileSource(std::wstring path) : path_(std::move(path)) {}
  ~VideoFileSource() override;
  bool Open(std::wstring& error) override;
  SourceReading Read(VideoFrame& frame) override;
  double NativeRate() const override { return rate_; }

 private:
  enum class Step { Sample, End, Failed };
  bool ChooseOutput();
  bool ReadType();
  Step ReadNext();
  bool Convert(IMFSample* sample, VideoFrame& frame);
  SourceReading Unreadable();

  std::wstring path_;
  bool started_ = false;  // MFStartup succeeded
  dshow::ComPtr<IMFSourceReader> reader_;
  GUID subtype_ = {};
  int width_ = 0, height_ = 0;
  LONG stride_ = 0;
  double rate_ = 0;
  // The play clock: the next frame read and its time in the file, and when
  // (MonotonicNow) the loop's time 0 was.
  dshow::ComPtr<IMFSample> next_;
  LONGLONG nextTime_ = 0;
  LONGLONG loopLength_ = 0;  // the end of the last frame read: the loop's length at its end
  LONGLONG loopStart_ = 0;
  bool clockStarted_ = false;
  uint64_t shown_ = 0;  // pictures shown so far, the frame's sequence
};

}  // namespace producer_app
