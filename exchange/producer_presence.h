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
// Threads: any; it keeps nothing but the name.
#pragma once

#include <windows.h>

// The one right a look opens the lock with; the producer's lock grants it
// to the account the Media Foundation source runs as.
constexpr DWORD kProducerPresenceAccess = MUTANT_QUERY_STATE;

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
  // Three calls into the system: open, ask, close.
  Answer Look();

 private:
  const wchar_t* name_;
};
