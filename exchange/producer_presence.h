// Whether a camera's producer is still there. The camera's one producer
// owns the camera's producer lock for as long as it sends, and a process
// that ends, however it ends, lets go of what it owned; so a numbered frame
// found while nobody owns the lock is a dead producer's, without any guess
// from its rate. A producer that merely pauses still owns the lock.
//
// Looks without taking the lock (win32/mutex_state.h): a look that owned it
// for an instant would refuse a producer starting at that instant. Never
// creates the lock either: it is the producer's to make.
//
// Threads: one at a time (the frame region reader serialises its looks).
#pragma once

#include <windows.h>

#include "win32/unique_handle.h"

class ProducerPresence {
 public:
  explicit ProducerPresence(const wchar_t* lockName) : name_(lockName) {}
  ProducerPresence(const ProducerPresence&) = delete;
  ProducerPresence& operator=(const ProducerPresence&) = delete;

  enum class Answer {
    Present,  // a producer owns the lock
    Gone,     // nobody owns it, or no producer has made it
    Unknown,  // it may not be opened or asked (another account's), or the name is another kind of object
  };
  // One call into the system; two the first time the lock is found.
  Answer Look();

 private:
  const wchar_t* name_;
  win32::UniqueHandle lock_;  // kept once opened: the next producer takes over the same object
};
