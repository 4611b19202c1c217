// Tells whoever started the producer (a test, usually) that the first frame
// is in the region, through the named event given with --ready.
#pragma once

#include <windows.h>

#include <string>

#include "win32/unique_handle.h"

inline void SignalReady(const std::string& name) {
  if (name.empty()) return;
  win32::UniqueHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()));
  if (event) SetEvent(event.get());
}
