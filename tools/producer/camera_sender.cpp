// The producer's sending paths through the SDK: a picture or test card, or
// raw frames from standard input. One thread; the stop signal may be set
// from any.
#include "tools/producer/camera_sender.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quorvia/producer.h"
#include "exchange/frame_geometry.h"
#include "tools/producer/piped_layout.h"
#include "tools/producer/ready_event.h"
#include "tools/producer/stop_signal.h"

namespace {

// An open camera, sending frames of the options' rate; closing it leaves
// "no frame" for clients.
class Session {
 public:
  Session(const ProducerOptions& options, const FrameGeometry& sent) : options_(options) {
    error_ = quorvia_camera_open_number(options.camera, sent.width, sent.height, quorvia_format(sent.layout), options.fps, &camera_);
    if (error_ == QUORVIA_ERROR_CAMERA_TAKEN) {
      std::fprintf(stderr, "producer: camera %d is taken: %s\n", options.camera, quorvia_error_text(error_));
      return;
    }
    if (error_ != 0) {
      std::fprintf(stderr, "producer: %s\n", quorvia_error_text(error_));
      return;
    }
    InstallStopSignal(options.stopAfterMs);
  }
  ~Session() { quorvia_camera_close(camera_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return error_ == 0; }
  quorvia_camera* camera() const { return camera_; }

  // False, with a message, when the frame could not be sent.
  bool Send(const std::vector<uint8_t>& frame) {
    const int error = quorvia_camera_send(camera_, frame.data(), frame.size());
    if (error == 0) {
      if (!readySignalled_) SignalReady(options_.readyEvent);
      readySignalled_ = true;
      return true;
    }
    if (error != lastError_) std::fprintf(stderr, "producer: %s\n", quorvia_error_text(error));
    lastError_ = error;
    return error != QUORVIA_ERROR_FRAME_SIZE;
  }

  // About once a second, says whether a client is using the camera when
  // that changes.
  void ReportUse() {
    const ULONGLONG now = GetTickCount64();
    if (now - lastLook_ < 1000) return;
    lastLook_ = now;
    const int inUse = quorvia_camera_in_use(camera_);
    if (inUse != reported_) {
      std::puts(inUse == 1 ? "producer: a client is using the camera" : "producer: the camera is not in use");
      std::fflush(stdout);
      reported_ = inUse;
    }
  }

 private:
  const ProducerOptions& options_;
  quorvia_camera* camera_ = nullptr;
  int error_ = 0;
  int lastError_ = 0;
  bool readySignalled_ = false;
  ULONGLONG lastLook_ = 0;
  int reported_ = -2;
};

// Reads one whole frame; false at the end of the input, with a message
// when it ended inside the frame.
bool ReadFrame(std::vector<uint8_t>& frame) {
  size_t got = 0;
  while (got < frame.size()) {
    const size_t read = std::fread(frame.data() + got, 1, frame.size() - got, stdin);
    if (read == 0) break;
    got += read;
  }
  if (got > 0 && got < frame.size()) {
    std::fprintf(stderr, "producer: the input ended inside a frame (%zu of %zu bytes); that frame was dropped\n", got,
                 frame.size());
  }
  return got == frame.size();
}

}  // namespace

int SendPictures(const ProducerOptions& options, const FrameSource& source) {
  int exitCode = 0;
  {
    Session session(options, FrameGeometry{PixelLayout(options.formatCode), options.width, options.height});
    if (!session.ok()) return 1;
    std::printf("producer: %d x %d %s%s; Ctrl+C stops\n", int(options.width), int(options.height),
                options.format->name,
                source.moving ? (", " + std::to_string(int(options.fps)) + " frames a second").c_str() : "");
    std::fflush(stdout);
    // A client shows each compressed frame once, so a compressed still
    // goes again at the rate asked for; an uncompressed one stays in the
    // region, and clients repeat it themselves.
    const bool resend = source.moving || (options.format->passThrough && options.fps > 0);
    for (uint32_t index = 0; !StopRequested(); ++index) {
      if (index == 0 || resend) {
        if (!session.Send(source.Frame(index))) {
          exitCode = 1;
          break;
        }
      }
      session.ReportUse();
      if (resend) {
        quorvia_camera_sleep_until_next_frame(session.camera());
      } else if (StopRequested(250)) {
        break;
      }
    }
  }
  std::puts("producer: stopped; clients show the placeholder");
  return exitCode;
}

int SendStandardInput(const ProducerOptions& options) {
  // Frames are bytes: no newline translation, no end at a 0x1A byte.
  _setmode(_fileno(stdin), _O_BINARY);
  // ffmpeg's layout is read in its own frame size and laid out for the
  // camera; the camera's own layout is read and sent as it is.
  const FrameGeometry sent = options.piped != nullptr
                                 ? SentGeometry(*options.piped, options.width, options.height)
                                 : FrameGeometry{PixelLayout(options.formatCode), options.width, options.height};
  std::vector<uint8_t> frame(options.piped != nullptr ? PipedFrameBytes(*options.piped, options.width, options.height)
                                                      : FrameLayoutBytes(sent));
  std::vector<uint8_t> laidOut(options.piped != nullptr ? FrameLayoutBytes(sent) : 0);
  unsigned long long framesSent = 0;
  int exitCode = 0;
  {
    Session session(options, sent);
    if (!session.ok()) return 1;
    std::fprintf(stderr, "producer: reading %d x %d %s frames of %zu bytes from standard input\n", int(options.width),
                 int(options.height), options.piped != nullptr ? options.piped->name : options.format->name,
                 frame.size());
    while (!StopRequested() && ReadFrame(frame)) {
      if (options.piped != nullptr) {
        ToSentLayout(*options.piped, options.width, options.height, frame.data(), laidOut.data());
      }
      if (!session.Send(options.piped != nullptr ? laidOut : frame)) {
        exitCode = 1;
        break;
      }
      ++framesSent;
      session.ReportUse();
      quorvia_camera_sleep_until_next_frame(session.camera());
    }
  }
  std::fprintf(stderr, "producer: %llu frames sent; end of input, clients show the placeholder\n", framesSent);
  return exitCode;
}
