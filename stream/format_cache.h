// The producer's format as a pin's client calls see it: one read of the
// header, and the table of modes built from it, serve every enumeration,
// capability and type check until the header's format changes. Whether it
// changed is told by a look at the header without the producer's mutex;
// only a change takes the mutex, and then waits briefly: a producer that
// holds its mutex costs a client the short wait once, and the last format
// known serves until the next attempt.
//
// Threads: any client thread; one lock guards the kept read, held across
// a refresh so that concurrent callers share it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "exchange/current_format.h"
#include "exchange/frame_region_reader.h"
#include "stream/mode_table.h"

class FormatCache {
 public:
  // The longest a refresh waits for each of the producer's mutexes (the
  // region's, the capture flag's), and how long after a wait that timed out
  // the last format known serves without another.
  static constexpr DWORD kRefreshWaitMs = 100;
  static constexpr DWORD kRetryAfterTimeoutMs = 1000;

  struct Snapshot {
    CurrentFormat format;
    std::vector<StreamMode> modes;  // BuildModeTable(format)
  };

  explicit FormatCache(FrameRegionReader& reader) : reader_(reader) {}
  FormatCache(const FormatCache&) = delete;
  FormatCache& operator=(const FormatCache&) = delete;

  // The newest format known, never null. Every call raises the camera's
  // capture flag, whether it reads the header or the kept read serves.
  std::shared_ptr<const Snapshot> Current();

 private:
  // What of a header the format depends on.
  struct Signature {
    bool region = false;
    FrameRegionHeader header{};  // counter and reserved field cleared; dataLength only 0 or 1
    bool operator==(const Signature& other) const;
  };
  static Signature SignatureOf(const std::optional<FrameRegionHeader>& header);
  void Keep(const CurrentFormat& format);

  FrameRegionReader& reader_;
  std::mutex lock_;
  std::shared_ptr<const Snapshot> snapshot_;  // guarded by lock_
  Signature signature_;                       // of the read that made snapshot_
  std::optional<ULONGLONG> retryAfter_;       // GetTickCount64, after a wait that timed out
};
