// The source's end of the global frame region: creates the region, its
// mutex, its two wake events and the state block in the global namespace,
// granting producers only what they need (exchange/global_region_names.h),
// and keeps them while the source lives, so that a producer in any session
// can copy its frames in. Objects of these names that someone else made
// first (another account, or another kind of object) are refused, never
// used: their maker would have chosen who may write the frames every user's
// applications see. The stream reads the region through the ordinary
// reader, by its names.
//
// Threads: made and destroyed under the source's lock; MarkRead from the
// stream's worker (an interlocked store into the state block).
#pragma once

#include <windows.h>

#include "win32/mapped_view.h"
#include "win32/process_account.h"
#include "win32/unique_handle.h"

class GlobalFrameRegion {
 public:
  // Creates every object, or opens it when a source of this process's
  // account made it. ok() is false when any could not be had: without the
  // right to create global objects (an ordinary process outside session 0),
  // or when one was refused. Every right goes to SYSTEM and to
  // `sourceAccount`, this process's own account when null (a test names
  // another, to be a producer with only the producers' rights).
  explicit GlobalFrameRegion(PSID sourceAccount = nullptr);
  GlobalFrameRegion(const GlobalFrameRegion&) = delete;
  GlobalFrameRegion& operator=(const GlobalFrameRegion&) = delete;

  bool ok() const { return static_cast<bool>(stateView_); }
  // Why not ok(): the object and what was wrong with it ("" when there is
  // nothing to say). The same line goes to the debug output.
  const wchar_t* refusal() const { return refusal_; }
  // Tells producers that a source reads now.
  void MarkRead();

 private:
  enum class Kind { Section, Mutex, Event };
  win32::UniqueHandle Create(Kind kind, const wchar_t* name, DWORD sectionSize, DWORD producerAccess);
  void Refuse(const wchar_t* format, ...);

  const win32::ProcessAccount account_;
  PSID sourceAccount_;
  wchar_t refusal_[512] = {};
  win32::UniqueHandle region_;
  win32::UniqueHandle mutex_;
  win32::UniqueHandle events_[2];
  win32::UniqueHandle state_;
  win32::MappedView stateView_;
};
