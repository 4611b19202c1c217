// A function of ntdll.dll's, by name: the native queries for which the
// documented API has no call. Null where the system has none.
#pragma once

#include <windows.h>

namespace win32 {

template <typename Function>
Function NtdllEntry(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

}  // namespace win32
