// A client of one of the registered cameras, as a capture app is: the
// camera found through the system's device enumerator, streamed through a
// real graph in the type it offers first, its newest sample turned back
// into a picture.
#pragma once

#include <dshow.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dshow/com_ptr.h"
#include "tests/support/capture_graph.h"

struct ClientPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;   // top-down
  std::vector<uint8_t> bytes;  // the sample as it came
};

// A mode the client asks for before it connects, as an app that sets its
// own format does: a subtype and a size among the camera's capabilities.
struct ClientMode {
  GUID subtype;
  int width, height;
};

class CameraClient {
 public:
  // With no mode the client takes the type the camera offers first.
  explicit CameraClient(int camera, const ClientMode* mode = nullptr);
  ~CameraClient();
  bool ok() const { return graph_ && graph_->result() == S_OK && running_; }

  // The newest sample, decoded; false when none came within `timeoutMs`
  // or its format cannot be decoded.
  bool Latest(ClientPicture& picture, unsigned timeoutMs = 10000);

  // The samples that arrive over the next `ms` milliseconds.
  size_t SamplesOver(unsigned ms);

  // True when the newest sample is the camera's notice, as the camera
  // lays it into an RGB32 connection of its own size (either way up).
  bool ShowsTheNotice();

 private:
  dshow::ComPtr<IBaseFilter> filter_;
  std::unique_ptr<CaptureGraph> graph_;
  bool running_ = false;
  bool modeSet_ = true;
};

// Camera `number`'s filter, made through the device enumerator's moniker;
// null when it is not listed.
dshow::ComPtr<IBaseFilter> OpenListedCamera(int number);
