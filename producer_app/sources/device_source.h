// A video input device, opened through a capture graph of its own: the
// device's capture pin in the chosen mode into a sample grabber that keeps
// the newest sample, then a null renderer, with no clock so samples come at
// the device's pace. Samples are decoded only when the sender reads them;
// YUY2 and NV12 ones are handed on as they came, for the camera to convert.
//
// A device that ends its stream (unplugged, lost, an error in the graph) is
// lost; one that sends nothing for a second has no picture until it sends
// again. One of this project's own cameras keeps its samples coming while
// nothing feeds it (its notice, or the last frame of a producer that was
// killed), which is no picture either: the camera's own region and
// producer lock say so (see own_camera_watch.h).
//
// Threads: opened, read and destroyed on the sender's thread (COM
// multithreaded); the grabber calls back on the device's streaming thread,
// which only copies the sample under the lock.
#pragma once

#include <dshow.h>
#include <qedit.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dshow/com_ptr.h"
#include "producer_app/sources/device_frame_decoder.h"
#include "producer_app/sources/frame_source.h"
#include "producer_app/sources/own_camera_watch.h"

namespace producer_app {

class DeviceSource final : public FrameSource {
 public:
  DeviceSource(std::wstring deviceName, SourceMode mode);
  ~DeviceSource() override;
  bool Open(std::wstring& error) override;
  SourceReading Read(VideoFrame& frame) override;
  double NativeRate() const override { return rate_; }

  // The mode the device was connected in (after Open).
  const SourceMode& ConnectedMode() const { return connected_; }

 private:
  class Grabbed;
  bool Fail(const wchar_t* step, HRESULT result, std::wstring& error);
  bool EndedByEvent();
  bool OwnCameraUnfed();

  std::wstring name_;
  SourceMode wanted_;
  SourceMode connected_;
  double rate_ = 0;
  std::unique_ptr<Grabbed> grabbed_;
  std::optional<DeviceFrameDecoder> decoder_;
  std::unique_ptr<OwnCameraWatch> ownCamera_;  // set when the device is one of this project's cameras
  std::vector<uint8_t> sample_;
  uint64_t takenSequence_ = 0;    // the newest sample taken from the grabber
  uint64_t decodedSequence_ = 0;  // the newest that decoded
  dshow::ComPtr<IGraphBuilder> graph_;
  dshow::ComPtr<IMediaControl> control_;
  dshow::ComPtr<IMediaEvent> events_;
  dshow::ComPtr<ISampleGrabber> grabber_;
};

}  // namespace producer_app
