// Where the Media Foundation stream's pictures come from: the global frame
// region this source creates (the only one a source in the Frame Server's
// session can see) or the session's own region (which an in-process client
// in the producer's session sees, and an older producer writes alone). The
// choice is made again at most once a second: the global region while a
// producer copies frames into it, else the session's region while it has a
// frame, else the region read so far. Both are one camera's: its global
// objects and its producer's region. Without a frame either shows the
// camera's owner's picture, or the built-in notice when it has none.
//
// Threads: the stream's worker, and Start and Release while no worker runs.
#pragma once

#include <cstdint>
#include <memory>

#include "exchange/frame_region_reader.h"
#include "exchange/camera_identity.h"
#include "exchange/global_region_names.h"
#include "mfsource/global_frame_region.h"
#include "stream/frame_stream.h"

class SourceFrames {
 public:
  explicit SourceFrames(const CameraIdentity& camera = CameraIdentityOf(1));
  SourceFrames(const SourceFrames&) = delete;
  SourceFrames& operator=(const SourceFrames&) = delete;

  // A new stream: makes the global region (once), finds the owner's
  // picture and starts the schedule again.
  void Start();
  // Lets go of the global region.
  void Release() { global_.reset(); }

  // FrameStream::Next from the chosen region; a change of region is a
  // discontinuity.
  FrameStream::Sample Next(uint8_t* data, size_t capacity, const SampleFormat& format, int64_t interval,
                           HANDLE stop);

 private:
  void Choose(int64_t now);

  const CameraIdentity& camera_;
  std::unique_ptr<GlobalFrameRegion> global_;
  FrameRegionReader globalReader_{camera_.globalFrame, camera_};
  FrameStream globalStream_{globalReader_};
  FrameRegionReader localReader_{camera_};
  FrameStream localStream_{localReader_};
  FrameStream* current_ = &localStream_;
  int64_t nextChoice_ = 0;
  bool switched_ = false;
};
