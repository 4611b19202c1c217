// What the tests of a stream's spacing and marks share, in the stream's own
// tests, Wine's graph and the Media Foundation source alike: the producers
// they stream from (written from the protocol guide), and the counts of
// samples too close together and of discontinuities marked wrongly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/support/protocol_producer.h"

// A producer, and a client that is late now and then or not.
struct SpacingCase {
  const char* name;
  bool numbered;
  int64_t sendInterval;
  bool clientLate;  // every fourth sample the client holds the stream past the next slot
};
inline constexpr SpacingCase kSpacingCases[] = {
    {"numbered, a client late now and then", true, 333333, true},
    {"unnumbered, a client late now and then", false, 333333, true},
    {"numbered, stating 30 and sending 28.3 a second", true, 353357, false},
};

inline ProtocolProducer::Options ProducerOf(const SpacingCase& c) {
  ProtocolProducer::Options options;
  options.numbered = c.numbered;
  options.sendInterval = c.sendInterval;
  return options;
}

// Samples closer than `least` (100-ns units), as they arrived (with
// `arrivalGrace` for the moment being taken a little after the sample
// left) and as they were stamped (with `stampGrace` for a clock's rounding).
struct Spacing {
  size_t closeArrivals = 0, closeStamps = 0;
  int64_t leastArrival = INT64_MAX, leastStamp = INT64_MAX;
};
inline Spacing SpacingOf(const std::vector<int64_t>& arrivals, const std::vector<int64_t>& stamps, int64_t least,
                         int64_t arrivalGrace, int64_t stampGrace) {
  Spacing spacing;
  for (size_t i = 1; i < arrivals.size() && i < stamps.size(); ++i) {
    const int64_t arrival = arrivals[i] - arrivals[i - 1], stamped = stamps[i] - stamps[i - 1];
    spacing.closeArrivals += arrival < least - arrivalGrace;
    spacing.closeStamps += stamped < least - stampGrace;
    spacing.leastArrival = std::min(spacing.leastArrival, arrival);
    spacing.leastStamp = std::min(spacing.leastStamp, stamped);
  }
  return spacing;
}

// Prints the figures, and expects no stamps closer than the least and at
// most one arrival in forty (a busy machine may delay the moment it is
// taken; a schedule that goes back to its grid after a late sample put
// 13 to 29 of 120 too close).
inline void ExpectSpacing(const char* name, size_t samples, const Spacing& spacing) {
  std::printf("[ figures ] %s: %u samples, %u arrivals and %u stamps closer than 7/8 of an interval; least %.1f ms "
              "apart arriving, %.1f ms stamped\n",
              name, unsigned(samples), unsigned(spacing.closeArrivals), unsigned(spacing.closeStamps),
              spacing.leastArrival / 1e4, spacing.leastStamp / 1e4);
  EXPECT_LE(spacing.closeArrivals, std::max<size_t>(1, samples / 40)) << "samples as they arrive";
  EXPECT_EQ(spacing.closeStamps, 0u) << "the samples' stamps";
}

// MJPG producers that state 30 a second and send at or below it.
struct CompressedRateCase {
  const char* name;
  int64_t sendInterval;
};
inline constexpr CompressedRateCase kCompressedRates[] = {
    {"30 stated, 30 sent", 333333},
    {"30 stated, 25 sent", 400000},
    {"30 stated, 15 sent", 666667},
};

inline ProtocolProducer::Options MjpgProducer(int64_t sendInterval, bool events = true) {
  ProtocolProducer::Options options;
  options.formatCode = 7;
  options.frameBytes = 3000;
  options.sendInterval = sendInterval;
  options.events = events;
  return options;
}

// Each sample after the first against the one before it: did it skip a
// number, was it marked a discontinuity, and do the two agree.
struct Marks {
  size_t marked = 0, skips = 0, wrong = 0;
};
inline Marks MarksOf(const std::vector<uint32_t>& numbers, const std::vector<bool>& discontinuities) {
  Marks marks;
  for (size_t i = 1; i < numbers.size() && i < discontinuities.size(); ++i) {
    const bool skipped = numbers[i] != numbers[i - 1] + 1;
    marks.marked += discontinuities[i];
    marks.skips += skipped;
    marks.wrong += discontinuities[i] != skipped;
  }
  return marks;
}
