// The stream's buffer pool with Media Foundation's real buffers: a client
// that holds several samples at once, as a reader with a queue or the
// Frame Server's pipeline does, in steady streaming.
#include <gtest/gtest.h>

#include <deque>

#include "mfsource/media_types.h"
#include "mfsource/sample_buffer_pool.h"
#include "tests/mfsource/source_reader_support.h"

using dshow::ComPtr;

namespace {

TEST(SampleBufferPoolTest, AClientHoldingManySamplesMakesNoNewBufferInSteadyStreaming) {
  MediaFoundation mf;
  ASSERT_EQ(mf.result(), S_OK);
  struct Case {
    CameraMode mode;
    size_t held;  // samples the client holds at once
  };
  for (const Case& c : {Case{{PixelLayout::Rgb32, 1920, 1080, 333333}, 10},
                        Case{{PixelLayout::Nv12, 1920, 1080, 333333}, 12},
                        Case{{PixelLayout::Yuy2, 640, 480, 333333}, 20}}) {
    SCOPED_TRACE(std::to_string(c.mode.width) + "x" + std::to_string(c.mode.height) + " holding " +
                 std::to_string(c.held));
    mfsource::SampleBufferPool pool;
    std::deque<ComPtr<IMFMediaBuffer>> held;
    auto stream = [&](int samples) {
      for (int i = 0; i < samples; ++i) {
        ComPtr<IMFMediaBuffer> buffer;
        ASSERT_EQ(pool.Take(c.mode, buffer), S_OK);
        for (const ComPtr<IMFMediaBuffer>& other : held) ASSERT_NE(other.Get(), buffer.Get()) << "a held buffer";
        held.push_back(buffer);
        if (held.size() > c.held) held.pop_front();  // the client lets go of its oldest
      }
    };
    stream(int(c.held) + 1);  // the client's queue fills
    const uint64_t warm = pool.buffersMade();
    EXPECT_LE(warm, c.held + 1);
    stream(100);
    EXPECT_EQ(pool.buffersMade(), warm) << "every buffer comes back to the pool";
  }
}

TEST(SampleBufferPoolTest, TheKeptBuffersStayWithinAQuarterGigabyte) {
  constexpr size_t kQuarterGigabyte = size_t(256) << 20;
  for (size_t frameBytes : {size_t(3840) * 2160 * 4, size_t(1920) * 1080 * 4, size_t(1920) * 1080 * 3 / 2}) {
    const size_t kept = mfsource::SampleBufferPool::KeptBuffers(frameBytes);
    EXPECT_LE(kept * frameBytes, kQuarterGigabyte) << frameBytes;
    EXPECT_GE(kept, 7u) << frameBytes << ": more than the six that ran dry";
  }
  EXPECT_EQ(mfsource::SampleBufferPool::KeptBuffers(size_t(1) << 30), 4u) << "never fewer than 4";
}

}  // namespace
