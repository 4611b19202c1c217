// What tests of FrameDelivery share: a sample's buffer that shows which
// bytes a fill touched, the formats they fill, a fill as the streaming
// loop makes it, and a thread that holds the producer's mutex.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "exchange/shared_names.h"
#include "stream/frame_delivery.h"
#include "stream/placeholder_frame.h"
#include "tests/support/com_apartment.h"
#include "win32/named_mutex_lock.h"
#include "win32/unique_handle.h"

inline constexpr uint8_t kOldContent = 0xEE;

// A test of fills: a COM apartment, and the placeholder loaded.
class DeliveryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment_.result()));
    LoadPlaceholderFrame();
  }
  ComApartment apartment_;
  // The tests write as the camera's producer, which owns the producer lock
  // while it sends: numbered frames count only then.
  win32::NamedMutexLock producerLock_{kProducerLockName, 0};
};

// A sample's buffer, pre-filled so a test can see which bytes the fill
// left alone, with a guard band behind it that no fill may touch.
class Buffer {
 public:
  explicit Buffer(size_t size) : bytes_(size + kGuard, kOldContent), size_(size) {}
  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return size_; }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + size_); }
  bool GuardIntact() const {
    return std::all_of(bytes_.begin() + size_, bytes_.end(), [](uint8_t b) { return b == kOldContent; });
  }

 private:
  static constexpr size_t kGuard = 4096;
  std::vector<uint8_t> bytes_;
  size_t size_;
};

inline constexpr FrameGeometry kRgb32Hd{PixelLayout::Rgb32, 1280, 720};
inline constexpr SampleFormat kPlaceholderFormat{kRgb32Hd, 3686400};

inline SampleFormat Yuy2(int width, int height) {
  return {{PixelLayout::Yuy2, width, height}, size_t(width) * height * 2};
}

// A fill, as the streaming loop makes it.
inline FillOutcome FillInto(FrameDelivery& delivery, Buffer& buffer, const SampleFormat& format) {
  return delivery.Fill(buffer.data(), buffer.size(), format);
}

// Another thread owns the producer's mutex from construction until the
// object goes, as a producer in the middle of a long write does. (A mutex
// is owned by a thread: the test's own thread would get it at once.)
class MutexHolder {
 public:
  MutexHolder() : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this] {
      win32::NamedMutexLock lock(kFrameMutexName, kSharedMutexTimeoutMs);
      SetEvent(held_.get());
      WaitForSingleObject(release_.get(), INFINITE);
    });
    WaitForSingleObject(held_.get(), 5000);
  }
  ~MutexHolder() {
    SetEvent(release_.get());
    thread_.join();
  }
  MutexHolder(const MutexHolder&) = delete;
  MutexHolder& operator=(const MutexHolder&) = delete;

 private:
  win32::UniqueHandle release_;
  win32::UniqueHandle held_;
  std::thread thread_;
};
