// Where the application's time goes, stage by stage, for the benchmark:
// each stage's total time and count in process-wide counters, at the cost
// of two clock reads a stage. When the environment variable
// QUORVIA_PRODUCER_STAGE_TIMES names a file, the sender writes the totals
// there once a second (bench.exe reads them beside the process's CPU).
//
// Threads: any; the counters are atomic.
#pragma once

#include <cstdint>
#include <string>

namespace producer_app {

enum class Stage {
  SourceRead,    // the source's Read: a device's decode, the screen's copy
  ScreenGrab,    // within it, the system's copy of the screen (GDI's BitBlt)
  Compose,       // scaling, mirroring, or the copy that keeps the frame sent for the preview
  Send,          // the SDK's send (the copy into the camera's region) or repeat
  PreviewCopy,   // the window taking the frame sent
  PreviewScale,  // the preview's scaling (and conversion) to the size drawn
  PreviewDraw,   // the preview's drawing, in the system's GDI
  kCount
};

// Adds the time from its making to its end to `stage`.
class StageTimer {
 public:
  explicit StageTimer(Stage stage);
  ~StageTimer();
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  const Stage stage_;
  const int64_t start_;
};

// Counts frames that went out: `repeat` for one sent as the frame before it.
void CountFrameSent(bool repeat);

// One line per stage, "name count total-us median-us" (the median of its
// recent times), then "sent N", "repeats N"
// and "clock-us N" (the moment of the report).
std::string StageReport();
// Writes the report to the file the environment names, if it names one.
void WriteStageReportIfAsked();

}  // namespace producer_app
