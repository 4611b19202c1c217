// A thread of the SDK's own that calls a function every period until the
// object goes away: it keeps the producer's global mirror looking for a
// Media Foundation source while the producer sends nothing (a still
// picture sent once). The thread holds a reference on the module its code
// is in and lets go of it as it exits, so a DLL unloaded while a camera is
// open stays loaded under the thread instead of running code that is gone.
//
// Threads: made and destroyed by any one thread at a time, never inside
// DllMain (the destructor waits for the thread to end).
#pragma once

#include <windows.h>

#include "win32/unique_handle.h"

class PeriodicCall {
 public:
  using Function = void (*)(void* context);
  // Starts calling `function(context)` every `periodMs`, the first time one
  // period from now. ok() is false when the thread could not be made; then
  // nothing is ever called.
  PeriodicCall(DWORD periodMs, Function function, void* context);
  // Ends the thread, waiting for a call under way to return.
  ~PeriodicCall();
  PeriodicCall(const PeriodicCall&) = delete;
  PeriodicCall& operator=(const PeriodicCall&) = delete;

  bool ok() const { return static_cast<bool>(thread_); }

 private:
  static DWORD WINAPI Run(void* self);

  const DWORD periodMs_;
  const Function function_;
  void* const context_;
  HMODULE module_ = nullptr;  // counted for the thread, released as it exits
  win32::UniqueHandle stop_;
  win32::UniqueHandle thread_;
};
