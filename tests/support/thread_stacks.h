// Prints the stack of every other thread of this process as module+offset
// lines, for a watchdog to leave evidence of where a hang sits (winedbg
// cannot always attach to a process that hangs under Wine). addr2line on
// the module turns an offset into a function and a line. x86-64 only: it
// unwinds by the modules' unwind tables; the x86 build prints a note.
//
// Threads: call it from the watchdog thread; it suspends each other thread
// while walking its stack and resumes it afterwards.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

#include "win32/unique_handle.h"

namespace thread_stacks_detail {

// "module.dll+0x1234", or the bare address outside any module.
inline std::string Describe(DWORD64 address) {
  HMODULE module = nullptr;
  char line[MAX_PATH + 40];
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<const char*>(address), &module)) {
    std::snprintf(line, sizeof line, "0x%llx", static_cast<unsigned long long>(address));
    return line;
  }
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  const char* name = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '\\' || *at == '/') name = at + 1;
  }
  std::snprintf(line, sizeof line, "%s+0x%llx", name,
                static_cast<unsigned long long>(address - reinterpret_cast<DWORD64>(module)));
  return line;
}

}  // namespace thread_stacks_detail

inline void PrintOtherThreadStacks() {
#if defined(_WIN64)
  HANDLE taken = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (taken == INVALID_HANDLE_VALUE) return;
  win32::UniqueHandle snapshot(taken);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId()) continue;
    win32::UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID));
    if (!thread || SuspendThread(thread.get()) == static_cast<DWORD>(-1)) continue;
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_FULL;
    std::string frames;
    if (GetThreadContext(thread.get(), &context)) {
      for (int depth = 0; depth < 48 && context.Rip != 0; ++depth) {
        frames += "    " + thread_stacks_detail::Describe(context.Rip) + "\n";
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (function == nullptr) {  // a leaf: the return address is on top
          context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
          context.Rsp += 8;
          continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &establisher,
                         nullptr);
      }
    }
    ResumeThread(thread.get());
    std::printf("  thread %lu:\n%s", static_cast<unsigned long>(entry.th32ThreadID), frames.c_str());
  }
  std::fflush(stdout);
#else
  std::printf("  (thread stacks are printed by the x86-64 build)\n");
#endif
}
