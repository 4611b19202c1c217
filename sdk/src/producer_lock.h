// One producer per camera on the machine: a named mutex in the global
// namespace, owned for as long as the producer keeps its camera open. A
// mutex belongs to the thread that waits for it, while a camera object may
// pass from thread to thread (and the thread that opened it may end), so a
// thread of the lock's own takes the mutex and keeps it until the lock is
// released. A producer that dies leaves the mutex abandoned, and the next
// producer takes it over.
//
// Threads: made and destroyed by any one thread at a time.
#pragma once

#include <windows.h>

#include "win32/unique_handle.h"

class ProducerLock {
 public:
  // Tries once, without waiting: held() says whether the camera is this
  // producer's now.
  explicit ProducerLock(const wchar_t* name);
  // Lets the next producer have the camera.
  ~ProducerLock();
  ProducerLock(const ProducerLock&) = delete;
  ProducerLock& operator=(const ProducerLock&) = delete;

  // False when another producer holds the camera, or the name is another
  // kind of object or one this account may not open (someone else's).
  bool held() const { return held_; }

 private:
  static DWORD WINAPI Keep(void* lock);

  win32::UniqueHandle mutex_;
  win32::UniqueHandle taken_;    // set by the keeper once it has tried
  win32::UniqueHandle release_;  // set to end the keeper
  win32::UniqueHandle keeper_;
  volatile LONG owned_ = 0;      // written by the keeper before it sets taken_
  bool held_ = false;
};
