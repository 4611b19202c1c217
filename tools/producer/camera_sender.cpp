#include "tools/producer/camera_sender.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quorvia/producer.h"
#include "tools/common/frame_layouts.h"
#include "tools/producer/ready_event.h"
#include "win32/unique_handle.h"

namespace {

// Set by Ctrl+C and by --stop-after; the sending loop closes the camera.
HANDLE stopEvent = nullptr;

BOOL WINAPI StopOnCtrlC(DWORD) {
  SetEvent(stopEvent);
  return TRUE;
}

DWORD WINAPI StopLater(void* milliseconds) {
  Sleep(DWORD(reinterpret_cast<uintptr_t>(milliseconds)));
  SetEvent(stopEvent);
  return 0;
}

bool StopRequested(DWORD waitMs = 0) { return WaitForSingleObject(stopEvent, waitMs) == WAIT_OBJECT_0; }

// An open camera and the stop machinery around it; closing it leaves "no
// frame" for clients.
class Session {
 public:
  explicit Session(const ProducerOptions& options) : options_(options), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    stopEvent = stop_.get();
    error_ = quorvia_camera_open(options.width, options.height, quorvia_format(options.formatCode), options.fps,
                                 &camera_);
    if (error_ != 0) {
      std::fprintf(stderr, "producer: %s\n", quorvia_error_text(error_));
      return;
    }
    SetConsoleCtrlHandler(StopOnCtrlC, TRUE);
    if (options.stopAfterMs > 0) {
      stopTimer_.reset(CreateThread(nullptr, 0, StopLater, reinterpret_cast<void*>(uintptr_t(options.stopAfterMs)), 0,
                                    nullptr));
    }
  }
  ~Session() {
    quorvia_camera_close(camera_);
    stopEvent = nullptr;
  }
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
  win32::UniqueHandle stop_;
  win32::UniqueHandle stopTimer_;
  quorvia_camera* camera_ = nullptr;
  int error_ = 0;
  int lastError_ = 0;
  bool readySignalled_ = false;
  ULONGLONG lastLook_ = 0;
  int reported_ = -2;
};

}  // namespace

int SendPictures(const ProducerOptions& options, const FrameSource& source) {
  int exitCode = 0;
  {
    Session session(options);
    if (!session.ok()) return 1;
    std::printf("producer: %d x %d %s%s; Ctrl+C stops\n", int(options.width), int(options.height),
                options.format->name,
                source.moving ? (", " + std::to_string(int(options.fps)) + " frames a second").c_str() : "");
    std::fflush(stdout);
    for (uint32_t index = 0; !StopRequested(); ++index) {
      if (index == 0 || source.moving) {
        if (!session.Send(source.Frame(index))) {
          exitCode = 1;
          break;
        }
      }
      session.ReportUse();
      if (source.moving) {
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
  const size_t frameBytes = FrameBytes(*options.format, options.width, options.height);
  std::vector<uint8_t> frame(frameBytes);
  unsigned long long sent = 0;
  int exitCode = 0;
  {
    Session session(options);
    if (!session.ok()) return 1;
    std::fprintf(stderr, "producer: reading %d x %d %s frames of %zu bytes from standard input\n", int(options.width),
                 int(options.height), options.format->name, frameBytes);
    while (!StopRequested()) {
      size_t got = 0;
      while (got < frameBytes) {
        const size_t read = std::fread(frame.data() + got, 1, frameBytes - got, stdin);
        if (read == 0) break;
        got += read;
      }
      if (got < frameBytes) {
        if (got > 0) {
          std::fprintf(stderr, "producer: the input ended inside a frame (%zu of %zu bytes); that frame was dropped\n",
                       got, frameBytes);
        }
        break;
      }
      if (!session.Send(frame)) {
        exitCode = 1;
        break;
      }
      ++sent;
      session.ReportUse();
      quorvia_camera_sleep_until_next_frame(session.camera());
    }
  }
  std::fprintf(stderr, "producer: %llu frames sent; end of input, clients show the placeholder\n", sent);
  return exitCode;
}
