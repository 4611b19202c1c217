// The pin's format cache against real producer processes: one read of the
// header serves every call until the producer's format changes, a change
// is seen on the next call, and a producer holding its mutex costs one
// short wait, with the last format known serving meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <tuple>

#include "stream/format_cache.h"
#include "tests/support/capture_flag_support.h"
#include "tests/support/producer_process.h"

namespace {

void ExpectSize(const FormatCache::Snapshot& known, int32_t width, int32_t height) {
  EXPECT_EQ(known.format.width, width);
  EXPECT_EQ(known.format.height, height);
  ASSERT_FALSE(known.modes.empty());
  EXPECT_EQ(known.modes[0].geometry.width, width) << "the table is the format's";
}

TEST(FormatCacheTest, OneReadServesUntilTheProducersFormatChanges) {
  FrameRegionReader reader;
  FormatCache cache(reader);
  ExpectSize(*cache.Current(), 1280, 720);  // no producer: the fallback
  // The second producer writes into the region the first made (this
  // reader keeps it): its new format is seen on the next call.
  for (const auto& [options, width, height] :
       {std::tuple{L"--width 640 --height 480 --format 0 --data-length 614400", 640, 480},
        std::tuple{L"--width 320 --height 240 --format 4 --data-length 115200", 320, 240}}) {
    SCOPED_TRACE(width);
    ProducerProcess producer(options);
    ASSERT_TRUE(producer.ready());
    const std::shared_ptr<const FormatCache::Snapshot> first = cache.Current();
    ExpectSize(*first, width, height);
    for (int i = 0; i < 50; ++i) {
      ClearCaptureFlag();
      EXPECT_EQ(cache.Current(), first) << "the same read serves";
      EXPECT_EQ(CaptureFlag(), 1) << "and still tells the producer that a client asks";
    }
  }
}

TEST(FormatCacheTest, AProducerHoldingItsMutexCostsOneShortWait) {
  FrameRegionReader reader;
  FormatCache cache(reader);
  ProducerProcess holder(L"--width 640 --height 480 --format 0 --data-length 614400 --then hold");
  ASSERT_TRUE(holder.ready());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) ExpectSize(*cache.Current(), 1280, 720);  // the last known: none yet
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figures ] 40 calls while the producer held its mutex: %.3f s\n", seconds);
  EXPECT_LT(seconds, 5.0) << "a wait of its own for each call would take over 40 s";
}

}  // namespace
