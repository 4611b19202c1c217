// Camera K as the sender feeds it, through the producer SDK: opened at the
// size of the first picture, as top-down RGB32 (or the YUY2 or NV12 of a
// device passed on as it came), and kept open when the size, layout or
// the rate changes (the SDK changes the format in place, so clients
// never see "no frame" and the producer lock is never let go). Without a
// picture it says "no frame" and stays open, so the lock is still held and
// its clients still seen; closing it says "no frame" for good.
//
// Threads: one thread at a time (the SDK's camera object belongs to one
// thread at a time): the sender's thread while it runs, its owner between
// runs.
#pragma once

#include <string>

#include "producer_app/sources/video_frame.h"
#include "quorvia/producer.h"

namespace producer_app {

class CameraOutput {
 public:
  CameraOutput(int camera, int fps) : camera_(camera), fps_(fps) {}
  int camera() const { return camera_; }
  // The rate for the frames sent from now on.
  void SetRate(int fps) { fps_ = fps; }
  ~CameraOutput() { Close(); }
  CameraOutput(const CameraOutput&) = delete;
  CameraOutput& operator=(const CameraOutput&) = delete;

  // Sends the picture; false with the SDK's words when it could not.
  bool Send(const VideoFrame& frame, std::wstring& error);
  // Sends the picture sent last once more, copying nothing (the camera's
  // clients keep showing it, converting nothing again). False when there
  // is no such picture (none sent at the current format, or the camera's
  // region no longer holds it): then the caller sends the picture itself.
  bool SendRepeat();
  // Clients show the camera's notice until the next picture; the camera
  // stays open.
  void SendNoFrame();
  // An app captures from the camera; false while it is closed.
  bool InUse();

 private:
  void Close();

  const int camera_;
  int fps_;
  quorvia_camera* open_ = nullptr;
  int width_ = 0, height_ = 0, openFps_ = 0;
  PixelLayout layout_ = PixelLayout::Rgb32;
  bool saidNoFrame_ = false;  // "no frame" is written once, not at every tick
};

// The SDK's words for an error code.
std::wstring SdkErrorText(int code);

}  // namespace producer_app
