// The capture flag when this process is the first to ask for its region.
// Runs in a process of its own: the region handle, once kept, lives as long
// as the module.
#include "exchange/capture_flag.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture_flag_support.h"
#include "tests/support/open_handles.h"
#include "tests/support/producer_process.h"
#include "win32/named_mutex_lock.h"

namespace {

// Opens the region but never creates it, so a raise must have come first. It writes without taking
// the capture mutex. A failed ASSERT here leaves only this helper, and the calling test runs on.
void WriteFlag(int32_t value) {
  win32::UniqueHandle region(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kCaptureFlagRegionName));
  ASSERT_TRUE(region);
  win32::MappedView view(region.get(), FILE_MAP_ALL_ACCESS);
  ASSERT_TRUE(view);
  std::memcpy(view.data(), &value, sizeof value);
}

// Has to run before the other tests in this process, since any raise leaves a kept handle and the
// region would then already exist.
TEST(RaiseCaptureFlag, CreatesTheRegionOnceFromRacingThreadsAndStoresOne) {
  ASSERT_TRUE(CaptureRegionBytes().empty()) << "no one may have made the region yet";
  // Manual-reset, so a single SetEvent lets all eight threads go together; an auto-reset event
  // would release just one.
  win32::UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      WaitForSingleObject(go.get(), INFINITE);
      RaiseCaptureFlag();
    });
  }
  SetEvent(go.get());
  for (std::thread& thread : threads) thread.join();
  go.reset();
  EXPECT_EQ(CountHandlesToObjectNamed(kCaptureFlagRegionName), 1u)
      << "one region handle is kept, the others closed";

  std::vector<uint8_t> bytes = CaptureRegionBytes();
  // A lower bound, because a mapped view may be reported in whole pages. The flag fills bytes 0 to
  // 3, and bytes 4 to 99 must still be zero.
  ASSERT_GE(bytes.size(), 100u);
  EXPECT_EQ(CaptureFlag(), 1);
  for (size_t i = 4; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;

  for (int again = 0; again < 3; ++again) RaiseCaptureFlag();
  EXPECT_EQ(CountHandlesToObjectNamed(kCaptureFlagRegionName), 1u)
      << "later raises reuse the kept handle";
}

TEST(RaiseCaptureFlag, IsSeenByAProducerThatOpensTheRegionLater) {
  RaiseCaptureFlag();
  std::string output;
  // The tool runs as a separate process and finds the region only because this process still holds
  // its handle.
  EXPECT_EQ(RunProducer(L"--read-capture-flag", &output), 0u);
  EXPECT_EQ(output.substr(0, 1), "1");
}

// A Windows mutex belongs to a thread and can be taken again by its owner, so the holder must be
// another thread; otherwise the raise would get the mutex at once. The flag is cleared first so
// that a stray write would show.
TEST(RaiseCaptureFlag, WritesNothingWhileAnotherThreadHoldsTheMutex) {
  RaiseCaptureFlag();
  WriteFlag(0);
  win32::UniqueHandle held(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  win32::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread holder([&] {
    win32::NamedMutexLock lock(kCaptureMutexName, INFINITE);
    SetEvent(held.get());
    WaitForSingleObject(done.get(), INFINITE);
  });
  // Timing may start only once the holder really owns the mutex.
  WaitForSingleObject(held.get(), INFINITE);

  const auto start = std::chrono::steady_clock::now();
  RaiseCaptureFlag();
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start).count();
  std::printf("[ info ] the raise gave up after %lld ms\n", ms);
  EXPECT_EQ(CaptureFlag(), 0);
  // The lower bound shows that the raise waited for the mutex, the upper one that it doesn't wait
  // forever.
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 10000);

  SetEvent(done.get());
  // The lock is released as the holder's lambda ends, so joining first guarantees the next raise
  // finds the mutex free.
  holder.join();
  RaiseCaptureFlag();
  EXPECT_EQ(CaptureFlag(), 1);
}

}  // namespace
