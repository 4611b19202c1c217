// A Win32 error code (a DWORD, or a registry call's LONG) as the HRESULT a
// COM call reports: 0x80070000 | code.
// Unlike HRESULT_FROM_WIN32, a code of 0 still reads as a failure, since
// callers pass it only where the call failed.
#pragma once

#include <windows.h>

namespace win32 {

inline HRESULT HresultFromWin32Error(DWORD error) { return static_cast<HRESULT>(0x80070000u | error); }

}  // namespace win32
