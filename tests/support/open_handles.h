// Counts this process's open handles to one named file mapping (a mutex may
// carry the same name). Wine answers GetProcessHandleCount with 0, and
// threads come with handles of their own, so the handle table is probed and
// each open handle's object type and name compared.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cwchar>
#include <string>

inline size_t CountHandlesToObjectNamed(const wchar_t* name) {
  using QueryObject = NTSTATUS(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  constexpr int kObjectNameInformation = 1;
  constexpr int kObjectTypeInformation = 2;
  static const auto query = reinterpret_cast<QueryObject>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  const std::wstring suffix = std::wstring(L"\\") + name;
  size_t count = 0;
  alignas(8) unsigned char buffer[2048];
  for (ULONG_PTR value = 4; value <= 0x2000; value += 4) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) continue;
    if (query(handle, kObjectTypeInformation, buffer, sizeof buffer, nullptr) < 0) continue;
    const auto* type = reinterpret_cast<const UNICODE_STRING*>(buffer);
    if (std::wstring(type->Buffer, type->Length / sizeof(wchar_t)) != L"Section") continue;
    if (query(handle, kObjectNameInformation, buffer, sizeof buffer, nullptr) < 0) continue;
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer);
    const std::wstring objectName(text->Buffer, text->Length / sizeof(wchar_t));
    if (objectName.size() >= suffix.size() &&
        objectName.compare(objectName.size() - suffix.size(), suffix.size(), suffix) == 0) {
      ++count;
    }
  }
  return count;
}

// Every open handle of this process, counted the same way.
inline size_t CountOpenHandles() {
  size_t count = 0;
  for (ULONG_PTR value = 4; value <= 0x10000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}
