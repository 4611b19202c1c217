// A numbered frame counts only while its producer owns the producer lock:
// real producer processes (the SDK's tool, and one that knows only the
// protocol guide) are killed as a crash would end them, or pause, while
// the camera's reader holds their region.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "exchange/frame_counter.h"
#include "exchange/frame_region_reader.h"
#include "exchange/shared_names.h"
#include "tests/support/producer_process.h"
#include "win32/mutex_ownership.h"
#include "win32/unique_handle.h"

namespace {

struct ProducerCase {
  const char* name;
  bool protocolOnly;
  const wchar_t* options;
  bool killed;     // ended with TerminateProcess; otherwise it pauses, owning everything
  bool withdrawn;  // the reader then finds "no frame"
  // Killed while this test owns the frame mutex, so between two writes:
  // one killed inside a write leaves the mutex abandoned, and the reader
  // that takes it marks "no frame" whatever the producer (the protocol
  // guide), as the row killed owning the mutex shows.
  bool betweenWrites = false;
};

const ProducerCase kCases[] = {
    {"the SDK's producer tool, killed", false, L"--format rgb32 --pattern bars --width 64 --height 48 --fps 30", true,
     true},
    {"a numbering producer of the guide, killed", true, L"--lock --tag --width 64 --height 48", true, true},
    {"a numbering producer of the guide, killed owning the frame mutex", true,
     L"--lock --tag --width 64 --height 48 --frames 3 --hold-mutex", true, true},
    {"a numbering producer of the guide that pauses, owning the lock", true,
     L"--lock --tag --width 64 --height 48 --frames 3", false, false},
    {"an older producer (no number, no lock), killed between writes", true,
     L"--order bytes-header --width 64 --height 48", true, false, true},
    {"an older producer (no number, no lock), killed owning the frame mutex", true,
     L"--order bytes-header --width 64 --height 48 --frames 3 --hold-mutex", true, true},
};

TEST(DeadProducer, ANumberedFrameIsWithdrawnOnceItsProducerIsGoneAndOnlyThen) {
  for (const ProducerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FrameRegionReader reader;
    {
      ProducerProcess producer = c.protocolOnly ? ProducerProcess(kProtocolOnly, c.options)
                                                : ProducerProcess(c.options, true);
      ASSERT_TRUE(producer.ready());
      // Past the paused producer's last frame, and past a look of the
      // reader: a region some client kept from an earlier numbering
      // producer has had its stale frame withdrawn.
      reader.ReadFrameHeader();
      Sleep(600);
      // A look without the mutex: one of them pauses owning it.
      const std::optional<FrameRegionHeader> before = reader.PeekFrameHeader();
      ASSERT_TRUE(before.has_value());
      ASSERT_NE(before->dataLength, 0);
      if (!c.killed) {
        // Longer than any look's period: the producer is still there.
        Sleep(1500);
        const std::optional<FrameRegionHeader> later = reader.ReadFrameHeader();
        ASSERT_TRUE(later.has_value());
        EXPECT_EQ(later->dataLength, before->dataLength);
        EXPECT_EQ(later->frameCounter, before->frameCounter);
        EXPECT_EQ(reader.PeekFrameCounter(), FrameNumberOf(*before));
        continue;
      }
      // Waits out the write in progress, if any, when the row asks: the
      // producer is then waiting for the mutex or sleeping between frames.
      const win32::UniqueHandle frameMutex(
          c.betweenWrites ? OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kFrameMutexName) : nullptr);
      const win32::MutexOwnership writesWaited(frameMutex.get(), kSharedMutexTimeoutMs);
      ASSERT_EQ(writesWaited.owned() && !writesWaited.abandoned(), c.betweenWrites);
      producer.Stop();  // TerminateProcess, as a crash ends it
    }
    // Peeks only, as a stream repeating an unchanged frame does: the
    // withdrawal must come without a new frame to read.
    const DWORD start = GetTickCount();
    while (reader.PeekFrameCounter() != 0 && GetTickCount() - start < 3000) Sleep(10);
    const DWORD tookMs = GetTickCount() - start;
    const std::optional<FrameRegionHeader> after = reader.ReadFrameHeader();
    ASSERT_TRUE(after.has_value());
    if (c.withdrawn) {
      std::printf("[ figures ] %s: withdrawn %lu ms after its death\n", c.name, tookMs);
      EXPECT_LE(tookMs, 1000u);
      EXPECT_EQ(after->dataLength, 0) << "no client shows the dead producer's frame";
      EXPECT_NE(after->numberingTag, kFrameNumberingTag) << "an older producer after it is read as what it is";
      // The reader's looks keep nothing of the lock: its name, and the
      // descriptor its maker gave it, go with the producer.
      const win32::UniqueHandle lock(OpenMutexW(SYNCHRONIZE, FALSE, kProducerLockName));
      const DWORD error = GetLastError();
      EXPECT_FALSE(lock);
      EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
    } else {
      EXPECT_NE(after->dataLength, 0) << "an older producer's frame stays, as it always did";
    }
  }
}

// A client that opens the camera after the death, its region kept by
// another client: the first thing it reads is "no frame".
TEST(DeadProducer, AReaderMadeAfterTheDeathFindsNoFrame) {
  FrameRegionReader holder;  // keeps the region, and never looks again
  {
    ProducerProcess producer(L"--format rgb32 --pattern bars --width 64 --height 48 --fps 30", true);
    ASSERT_TRUE(producer.ready());
    ASSERT_NE(holder.ReadFrameHeader().value_or(FrameRegionHeader{}).dataLength, 0);
    producer.Stop();  // TerminateProcess
  }
  FrameRegionReader later;
  const std::optional<FrameRegionHeader> header = later.ReadFrameHeader();
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->dataLength, 0);
}

// The look never takes the lock: a producer that starts while readers look
// as often as they may is never refused.
TEST(DeadProducer, ReadersLookingNeverMakeTheCameraTaken) {
  FrameRegionReader reader;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ProducerProcess producer(kProtocolOnly, L"--lock --tag --width 64 --height 48 --fps 100");
    ASSERT_TRUE(producer.ready()) << "the protocol producer found its camera taken";
    for (int i = 0; i < 30; ++i) {
      reader.PeekFrameCounter();
      Sleep(10);
    }
    EXPECT_NE(reader.ReadFrameHeader().value_or(FrameRegionHeader{}).dataLength, 0);
  }
}

}  // namespace
