// The spacing of the Media Foundation source's samples through Wine's real
// source reader after a late one: a client that reads late now and then,
// and a producer written from the protocol guide that states 30 a second
// and sends 28.3. Counted over seconds; the figures are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "mfsource/media_source.h"
#include "mfsource/media_types.h"
#include "stream/placeholder_frame.h"
#include "tests/mfsource/source_reader_support.h"
#include "tests/support/com_apartment.h"
#include "tests/support/protocol_producer.h"

using dshow::ComPtr;

namespace {

TEST(MediaSourceSpacingTest, TheSampleAfterALateOneKeepsSevenEighthsOfAnInterval) {
  ComApartment com{COINIT_MULTITHREADED};
  ASSERT_TRUE(SUCCEEDED(com.result()));
  MediaFoundation mf;
  ASSERT_EQ(mf.result(), S_OK);
  LoadPlaceholderFrame();
  constexpr int64_t kInterval = 333333;
  constexpr int64_t kLeast = kInterval - kInterval / 8;
  const struct {
    const char* name;
    bool numbered;
    int64_t sendInterval;
    bool clientLate;
  } cases[] = {
      {"numbered, a client late now and then", true, 333333, true},
      {"unnumbered, a client late now and then", false, 333333, true},
      {"numbered, stating 30 and sending 28.3 a second", true, 353357, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolProducer::Options options;
    options.numbered = c.numbered;
    options.sendInterval = c.sendInterval;
    ProtocolProducer producer(options);
    ASSERT_TRUE(producer.ok());
    producer.Start();
    Sleep(100);
    ComPtr<IMFMediaSource> source;
    ASSERT_EQ(mfsource::MediaSource::Create(source), S_OK);
    ComPtr<IMFSourceReader> reader;
    ASSERT_EQ(MFCreateSourceReaderFromMediaSource(source.Get(), nullptr, reader.Put()), S_OK);
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(CreateModeMediaType({PixelLayout::Yuy2, 320, 240, kInterval}, type), S_OK);
    ASSERT_EQ(reader->SetCurrentMediaType(kVideo, nullptr, type.Get()), S_OK);
    std::vector<ReadFrame> frames;
    const int64_t begin = MFGetSystemTime();
    while (MFGetSystemTime() - begin < 40000000) {
      ReadFrame frame = ReadOneFrame(reader.Get());
      ASSERT_EQ(frame.result, S_OK);
      frame.bytes.clear();
      frames.push_back(frame);
      if (c.clientLate && frames.size() % 4 == 0) Sleep(42);
    }
    reader.Reset();
    source->Shutdown();
    producer.Stop();
    ASSERT_GE(frames.size(), 60u);
    size_t closeArrivals = 0, closeStamps = 0;
    int64_t leastArrival = INT64_MAX, leastStamp = INT64_MAX;
    for (size_t i = 2; i < frames.size(); ++i) {
      const int64_t arrival = frames[i].receivedAt - frames[i - 1].receivedAt;
      const int64_t stamped = frames[i].time - frames[i - 1].time;
      // Arrivals are seen after the reader's own thread: two milliseconds' grace.
      closeArrivals += arrival < kLeast - 20000;
      closeStamps += stamped < kLeast - 10;  // a microsecond for the clock's rounding
      leastArrival = std::min(leastArrival, arrival);
      leastStamp = std::min(leastStamp, stamped);
    }
    std::printf("[ figures ] %s: %u samples, %u arrivals and %u stamps closer than 7/8 of an interval; least %.1f ms "
                "apart arriving, %.1f ms stamped\n",
                c.name, unsigned(frames.size()), unsigned(closeArrivals), unsigned(closeStamps), leastArrival / 1e4,
                leastStamp / 1e4);
    EXPECT_LE(closeArrivals, 1u);
    EXPECT_EQ(closeStamps, 0u);
  }
}

}  // namespace
