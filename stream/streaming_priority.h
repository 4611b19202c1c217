// What a stream's own thread is given for as long as it streams, as a
// camera's capture thread has it: a priority above normal, so that on a
// busy machine a new frame goes out as soon as it is written rather than
// when the scheduler next gets round to the thread, and the system timer
// at a millisecond, so that the stream's waits of a few milliseconds (the
// looks for a producer without the wake events, a sample's slot) end when
// asked rather than on the timer's default tick of 15.6 ms. Both are given
// back when the object goes.
//
// Threads: made and ended on the streaming thread itself.
#pragma once

#include <windows.h>

class StreamingPriority {
 public:
  StreamingPriority();
  ~StreamingPriority();
  StreamingPriority(const StreamingPriority&) = delete;
  StreamingPriority& operator=(const StreamingPriority&) = delete;

 private:
  HANDLE thread_;
  int previousPriority_;
  bool priorityRaised_ = false;
  bool timerRaised_ = false;
};
