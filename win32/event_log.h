// One line for the Windows Application event log, where an administrator
// or a user looks for why something of ours refused to work (Event Viewer,
// Windows Logs > Application, source "Quorvia Camera"). A source that is
// not registered still gets its line logged, with the line as the event's
// text.
//
// Threads: any.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace win32 {

inline constexpr wchar_t kEventLogSource[] = L"Quorvia Camera";

// Logs `line` as an error event with `eventId`; false when it could not be.
inline bool ReportErrorEvent(DWORD eventId, const wchar_t* line) {
  struct Deregister {
    void operator()(HANDLE log) const { DeregisterEventSource(log); }
  };
  const std::unique_ptr<std::remove_pointer_t<HANDLE>, Deregister> log(RegisterEventSourceW(nullptr, kEventLogSource));
  if (!log) return false;
  const wchar_t* strings[] = {line};
  return ReportEventW(log.get(), EVENTLOG_ERROR_TYPE, 0, eventId, nullptr, 1, 0, strings, nullptr) != FALSE;
}

}  // namespace win32
