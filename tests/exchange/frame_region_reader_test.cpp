// The frame region reader against a real producer process and real kernel
// objects: headers of every kind, a producer that comes late or goes away,
// and one that abandons or holds the frame mutex.
#include "exchange/frame_region_reader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "exchange/pixel_format.h"
#include "exchange/shared_names.h"
#include "tests/support/open_handles.h"
#include "tests/support/producer_process.h"
#include "tools/producer/test_pattern.h"

namespace {

using Clock = std::chrono::steady_clock;

const PixelFormatEntry& Row(size_t row) { return PixelFormatTable[row]; }

void ExpectUnread(FrameRegionReader& reader) { EXPECT_FALSE(reader.ReadFrameHeader().has_value()); }

FrameRegionHeader ReadHeader(FrameRegionReader& reader) {
  const std::optional<FrameRegionHeader> header = reader.ReadFrameHeader();
  EXPECT_TRUE(header.has_value());
  return header.value_or(FrameRegionHeader{});
}

// What a fill sees, through the camera's own path: the header's byte
// count, and the frame bytes the region holds behind it.
struct FrameCopy {
  int32_t dataLength = 0;  // 0 when the region was not read
  std::vector<uint8_t> bytes;
};

FrameCopy ReadFrame(FrameRegionReader& reader) {
  FrameCopy copy;
  reader.VisitFrame([&](const FrameRegionHeader& header, const uint8_t* frame, size_t available) {
    copy.dataLength = header.dataLength;
    if (header.dataLength <= 0) return;
    copy.bytes.assign(frame, frame + std::min<size_t>(size_t(header.dataLength), available));
  });
  return copy;
}

size_t PatternMismatches(const FrameCopy& copy, uint32_t seed) {
  size_t mismatches = 0;
  for (size_t i = 0; i < copy.bytes.size(); ++i) {
    if (copy.bytes[i] != PatternByte(i, seed)) ++mismatches;
  }
  return mismatches;
}

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(FrameRegionReader, WithoutProducerReadsNothingAndChangesNothing) {
  FrameRegionReader reader;
  for (int attempt = 0; attempt < 3; ++attempt) {
    FrameCopy snapshot = ReadFrame(reader);
    EXPECT_EQ(snapshot.dataLength, 0);
    EXPECT_TRUE(snapshot.bytes.empty());
    EXPECT_EQ(snapshot.bytes.size(), 0u);
    ExpectUnread(reader);
  }
}

TEST(FrameRegionReader, FindsALateProducerAndKeepsItsLastFrameAfterItExits) {
  FrameRegionReader reader;
  EXPECT_EQ(ReadFrame(reader).dataLength, 0);

  {
    ProducerProcess producer(L"--width 64 --height 48 --format 1 --data-length 12288 --seed 5");
    ASSERT_TRUE(producer.ready());
    FrameCopy snapshot = ReadFrame(reader);
    EXPECT_EQ(snapshot.dataLength, 12288);
    ASSERT_EQ(snapshot.bytes.size(), 12288u);
    EXPECT_EQ(PatternMismatches(snapshot, 5), 0u);
  }

  // The producer is gone; the reader's handle keeps the region and its frame.
  FrameCopy after = ReadFrame(reader);
  EXPECT_EQ(after.dataLength, 12288);
  ASSERT_EQ(after.bytes.size(), 12288u);
  EXPECT_EQ(PatternMismatches(after, 5), 0u);
  const FrameRegionHeader header = ReadHeader(reader);
  EXPECT_EQ(header.width, 64);
  EXPECT_EQ(header.formatCode, Row(4).formatCode);
}

struct HeaderCase {
  const char* name;
  const wchar_t* producerOptions;
  bool headerReadable;
  int32_t width, height, dataLength;
  int32_t expectedFormatCode;  // the row the header's code selects
  size_t expectedBytes;        // what the frame read copies
};

const HeaderCase kHeaderCases[] = {
    {"640x480 YUY2 frame", L"--width 640 --height 480 --format 0 --data-length 614400",
     true, 640, 480, 614400, 0, 614400},
    {"no frame: the header still reads as written",
     L"--width 1920 --height 1080 --format 3 --data-length 0", true, 1920, 1080, 0, 3, 0},
    {"negative data length: nothing to copy",
     L"--width 32 --height 32 --format 2 --data-length -5", true, 32, 32, -5, 2, 0},
    {"ARGB32 code is advertised as RGB32", L"--width 2 --height 2 --format 6 --data-length 16",
     true, 2, 2, 16, 1, 16},
    {"bottom-up height kept with its sign",
     L"--width 4 --height -720 --format 1 --data-length 11520", true, 4, -720, 11520, 1, 11520},
    {"unknown format code is YUY2", L"--width 8 --height 8 --format 99 --data-length 128",
     true, 8, 8, 128, 0, 128},
    {"data length beyond the region: only what the region holds",
     L"--width 100 --height 1 --format 0 --data-length 8192 --region-size 4096",
     true, 100, 1, 8192, 0, 4096 - 28},
};

TEST(FrameRegionReader, ReadsEveryKindOfHeader) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.name);
    ProducerProcess producer(std::wstring(c.producerOptions) + L" --seed 9");
    ASSERT_TRUE(producer.ready());
    FrameRegionReader reader;

    const FrameRegionHeader header = ReadHeader(reader);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.dataLength, c.dataLength);
    EXPECT_EQ(LookupPixelFormat(header.formatCode).formatCode, c.expectedFormatCode);

    FrameCopy snapshot = ReadFrame(reader);
    EXPECT_EQ(snapshot.dataLength, c.dataLength);
    EXPECT_EQ(snapshot.bytes.size(), c.expectedBytes);
    EXPECT_EQ(!snapshot.bytes.empty(), c.expectedBytes > 0);
    EXPECT_EQ(PatternMismatches(snapshot, 9), 0u);
  }
}

// Regions that end inside a page. Windows reports a section's exact size and
// the reader stops there; Wine rounds sections up to whole pages (zeros past
// the producer's bytes), so there the bound is the page. Either way the copy
// stays inside the mapping and the producer's own bytes arrive intact.
TEST(FrameRegionReader, StopsAtTheEndOfAShortRegion) {
  constexpr size_t kPage = 4096;
  {
    // Too short for a header: unreadable on Windows; on Wine its missing
    // fields read as zero, so it announces no frame.
    ProducerProcess producer(L"--region-size 20 --data-length 10");
    ASSERT_TRUE(producer.ready());
    FrameRegionReader reader;
    FrameCopy snapshot = ReadFrame(reader);
    EXPECT_EQ(snapshot.dataLength, 0);
    EXPECT_EQ(snapshot.bytes.size(), 0u);
  }
  ProducerProcess producer(L"--width 10 --height 10 --data-length 5000 --region-size 128 --seed 4");
  ASSERT_TRUE(producer.ready());
  FrameRegionReader reader;
  FrameCopy snapshot = ReadFrame(reader);
  std::printf("[ info ] a 128-byte region announcing 5000 bytes gave %u bytes\n",
              unsigned(snapshot.bytes.size()));
  EXPECT_EQ(snapshot.dataLength, 5000);
  ASSERT_GE(snapshot.bytes.size(), 100u);
  EXPECT_LE(snapshot.bytes.size(), kPage - 28);
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(snapshot.bytes[i], PatternByte(i, 4)) << i;
}

// A producer that dies owning the mutex may have died in the middle of a
// frame: the read goes on at once, and the region says "no frame" until a
// producer writes again, for every reader.
TEST(FrameRegionReader, GoesOnWhenTheProducerDiedHoldingTheMutex) {
  ProducerProcess producer(L"--width 16 --height 16 --format 5 --data-length 384 --seed 3 "
                           L"--then abandon");
  ASSERT_TRUE(producer.ready());
  FrameRegionReader reader;
  const auto start = Clock::now();
  FrameCopy snapshot = ReadFrame(reader);
  // The producer dies 300 ms after taking the mutex, while the read waits.
  EXPECT_LT(MillisecondsSince(start), 900) << "an abandoned mutex is owned at once";
  EXPECT_EQ(snapshot.dataLength, 0) << "what it left is never given as a frame";
  EXPECT_EQ(snapshot.bytes.size(), 0u);
  FrameRegionReader another;
  EXPECT_EQ(ReadHeader(another).dataLength, 0);
  EXPECT_EQ(ReadHeader(reader).formatCode, 5);
  // The next producer's frame is read as ever.
  ProducerProcess next(L"--width 16 --height 16 --format 5 --data-length 384 --seed 4");
  ASSERT_TRUE(next.ready());
  snapshot = ReadFrame(reader);
  EXPECT_EQ(snapshot.dataLength, 384);
  EXPECT_EQ(PatternMismatches(snapshot, 4), 0u);
}

TEST(FrameRegionReader, GivesUpAfterTheTimeOutWhileTheProducerHoldsTheMutex) {
  ProducerProcess producer(L"--width 16 --height 16 --data-length 512 --then hold");
  ASSERT_TRUE(producer.ready());
  FrameRegionReader reader;

  auto start = Clock::now();
  const bool headerRead = reader.ReadFrameHeader().has_value();
  const long long headerMs = MillisecondsSince(start);
  start = Clock::now();
  FrameCopy snapshot = ReadFrame(reader);
  const long long frameMs = MillisecondsSince(start);
  std::printf("[ info ] header read gave up after %lld ms, frame read after %lld ms\n", headerMs,
              frameMs);

  EXPECT_FALSE(headerRead);
  EXPECT_EQ(snapshot.dataLength, 0);
  EXPECT_EQ(snapshot.bytes.size(), 0u);
  for (long long ms : {headerMs, frameMs}) {
    EXPECT_GE(ms, 900) << "the reader must wait for the mutex, not skip it";
    EXPECT_LT(ms, 10000) << "the reader must give up after its time-out";
  }
}

TEST(FrameRegionReader, RacingOpenersKeepExactlyOneHandle) {
  ProducerProcess producer(L"--width 8 --height 8 --data-length 128");
  ASSERT_TRUE(producer.ready());
  for (int round = 0; round < 5; ++round) {
    FrameRegionReader reader;
    win32::UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<std::thread> threads;
    std::vector<int32_t> widths(8, 0);
    for (size_t t = 0; t < widths.size(); ++t) {
      threads.emplace_back([&, t] {
        WaitForSingleObject(go.get(), INFINITE);
        if (auto header = reader.ReadFrameHeader()) widths[t] = header->width;
      });
    }
    SetEvent(go.get());
    for (std::thread& thread : threads) thread.join();
    go.reset();
    EXPECT_EQ(CountHandlesToObjectNamed(kFrameRegionName), 1u) << "round " << round;
    for (int32_t width : widths) EXPECT_EQ(width, 8);
  }
}

}  // namespace
