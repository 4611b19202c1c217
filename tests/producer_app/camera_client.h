// A client of one of the registered cameras, as a capture app is: the
// camera found through the system's device enumerator, streamed through a
// real graph in the type it offers first, its newest sample turned back
// into a picture.
#pragma once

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

class CameraClient {
 public:
  explicit CameraClient(int camera);
  ~CameraClient();
  bool ok() const { return graph_ && graph_->result() == S_OK && running_; }

  // The newest sample, decoded; false when none came within `timeoutMs`
  // or its format cannot be decoded.
  bool Latest(ClientPicture& picture, unsigned timeoutMs = 10000);

 private:
  dshow::ComPtr<IBaseFilter> filter_;
  std::unique_ptr<CaptureGraph> graph_;
  bool running_ = false;
};

// Camera `number`'s filter, made through the device enumerator's moniker;
// null when it is not listed.
dshow::ComPtr<IBaseFilter> OpenListedCamera(int number);
