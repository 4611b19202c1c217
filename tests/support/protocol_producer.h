// A producer written from the protocol guide alone, with nothing of the SDK:
// the region, the frame mutex and the two wake events by the names the
// guide gives, a numbered header (or an older producer's, without the tag),
// and the events reset and set around each numbered frame when asked to.
// Frames go out on a thread of its own at a rate of its own, each carrying
// its number in its first four bytes, and the moment each was written is
// kept so that a test can tell the latency of every sample.
//
// Threads: the sending thread writes; `SentAt` may be read from any thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "stream/frame_pacer.h"
#include "win32/mapped_view.h"
#include "win32/unique_handle.h"

class ProtocolProducer {
 public:
  struct Options {
    int32_t width = 320, height = 240;
    int32_t formatCode = 0;           // the guide's table: 0 YUY2, 1 RGB32, 7 MJPG, 8 H264
    int32_t frameBytes = 320 * 240 * 2;
    int32_t statedInterval = 333333;  // what the header says, 100-ns units
    int64_t sendInterval = 333333;    // what it really sends at
    bool numbered = true;
    bool events = true;
  };

  explicit ProtocolProducer(const Options& options) : options_(options) {
    const DWORD size = DWORD(28 + options.frameBytes);
    mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, L"VellomarVCam"));
    if (mapping_) view_ = win32::MappedView(mapping_.get(), FILE_MAP_ALL_ACCESS);
    mutex_.reset(CreateMutexW(nullptr, FALSE, L"Global\\VellomarVCammutex"));
    even_.reset(CreateEventW(nullptr, TRUE, FALSE, L"VellomarVCamFrameEven"));
    odd_.reset(CreateEventW(nullptr, TRUE, FALSE, L"VellomarVCamFrameOdd"));
    frame_.assign(size_t(options.frameBytes), 0x55);
  }
  ~ProtocolProducer() { Stop(); }
  ProtocolProducer(const ProtocolProducer&) = delete;
  ProtocolProducer& operator=(const ProtocolProducer&) = delete;

  bool ok() const { return view_ && mutex_ && even_ && odd_; }

  // Writes the next frame now; gives its number.
  uint32_t SendOne() {
    const uint32_t number = ++counter_;
    std::memcpy(frame_.data(), &number, std::min<size_t>(4, frame_.size()));
    HANDLE next = ((number + 1) & 1) ? odd_.get() : even_.get();
    HANDLE written = (number & 1) ? odd_.get() : even_.get();
    if (options_.numbered && options_.events) ResetEvent(next);
    WaitForSingleObject(mutex_.get(), 1000);
    const int32_t header[7] = {options_.numbered ? int32_t(number) : 0,
                               options_.numbered ? 0x314D554E : 0,
                               options_.statedInterval,
                               options_.width,
                               options_.height,
                               options_.frameBytes,
                               options_.formatCode};
    std::memcpy(view_.data(), header, sizeof header);
    std::memcpy(view_.data() + sizeof header, frame_.data(), frame_.size());
    const int64_t at = MonotonicNow();
    ReleaseMutex(mutex_.get());
    if (options_.numbered && options_.events) SetEvent(written);
    {
      std::lock_guard<std::mutex> guard(lock_);
      sentAt_.push_back(at);
    }
    return number;
  }

  // Sends on a thread of its own from now on, at the send interval.
  void Start() {
    thread_ = std::thread([this] {
      int64_t next = MonotonicNow();
      while (!stop_) {
        SendOne();
        next += options_.sendInterval;
        for (int64_t now = MonotonicNow(); now < next && !stop_; now = MonotonicNow()) {
          Sleep(DWORD(std::max<int64_t>(1, (next - now) / 10000)));
        }
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // When frame `number` was written (on the monotonic clock); 0 when unknown.
  int64_t SentAt(uint32_t number) {
    std::lock_guard<std::mutex> guard(lock_);
    return number >= 1 && number <= sentAt_.size() ? sentAt_[number - 1] : 0;
  }

 private:
  const Options options_;
  win32::UniqueHandle mapping_, mutex_, even_, odd_;
  win32::MappedView view_;
  std::vector<uint8_t> frame_;
  uint32_t counter_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<int64_t> sentAt_;
};
