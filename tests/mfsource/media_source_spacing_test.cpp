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
#include "tests/support/delivery_checks.h"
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
  for (const SpacingCase& c : kSpacingCases) {
    SCOPED_TRACE(c.name);
    ProtocolProducer producer(ProducerOf(c));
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
    std::vector<int64_t> arrivals, stamps;
    for (size_t i = 1; i < frames.size(); ++i) {  // from the second: the first may wait for the stream's start
      arrivals.push_back(frames[i].receivedAt);
      stamps.push_back(frames[i].time);
    }
    // Arrivals are seen after the reader's own thread: two milliseconds'
    // grace; a microsecond for the clock's rounding of the stamps.
    const Spacing spacing = SpacingOf(arrivals, stamps, kInterval - kInterval / 8, 20000, 10);
    ExpectSpacing(c.name, frames.size(), spacing);
  }
}

}  // namespace
