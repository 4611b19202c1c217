// The capture flag when the producer made the region first, with a size of
// its own: the existing region is used, only its first four bytes change,
// and this process's kept handle holds it after the producer is gone.
#include "exchange/capture_flag.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/capture_flag_support.h"
#include "tests/support/producer_process.h"

namespace {

TEST(RaiseCaptureFlag, UsesTheProducersRegionAndWritesOnlyTheFlag) {
  constexpr size_t kProducerSize = 8192;
  {
    ProducerProcess producer(L"--capture-region 8192");
    ASSERT_TRUE(producer.ready());
    RaiseCaptureFlag();

    std::vector<uint8_t> bytes = CaptureRegionBytes();
    ASSERT_EQ(bytes.size(), kProducerSize) << "the producer's size stays";
    EXPECT_EQ(CaptureFlag(), 1);
    size_t changed = 0;
    for (size_t i = 4; i < bytes.size(); ++i) changed += bytes[i] != 0xAB;
    EXPECT_EQ(changed, 0u) << "bytes after the flag are the producer's";
  }
  EXPECT_EQ(CaptureFlag(), 1) << "the kept handle holds the region after the producer exits";
}

}  // namespace
