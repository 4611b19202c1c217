// What the sender's runs and its owner share (see sender.h): a run's state,
// read by the window under its lock, and the run itself.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "producer_app/pipeline/sender.h"
#include "win32/unique_handle.h"

namespace producer_app {

inline constexpr int64_t kOneSecond = 10000000;  // 100-ns units

struct Sender::State {
  mutable std::mutex mutex;
  SendStatus status;
  VideoFrame preview;
  std::deque<int64_t> sentTimes;  // MonotonicNow of each frame sent over the last second
};

struct Sender::Run {
  SendRequest request;
  std::shared_ptr<State> state = std::make_shared<State>();
  win32::UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};   // set when it is to end
  win32::UniqueHandle wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};  // set when it is to feed, or not
  std::atomic<bool> ending{false};   // replaced: never touches the camera again (set under its lock)
  std::atomic<bool> feeding{false};  // its pictures go to the camera
  std::atomic<bool> ended{false};    // its thread has finished
  std::thread thread;
};

}  // namespace producer_app
