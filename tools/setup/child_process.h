// Runs a helper program (regsvr32, probe.exe) for quorvia-setup with a
// deadline on the program itself: a child that hangs, or a pipe some other
// process keeps open, never holds setup up past it. Called from the tool's
// one thread; each call owns its child and pipe.
#pragma once

#include <windows.h>

#include <string>

struct ChildRun {
  enum class Outcome {
    kExited,      // ran to its end: exitCode holds its exit code
    kNotStarted,  // could not be started: error holds the Win32 error
    kTimedOut,    // still running at the deadline, and stopped then
  };
  Outcome outcome = Outcome::kNotStarted;
  DWORD exitCode = 0;
  DWORD error = 0;
  std::string output;  // what it printed on standard output and error
};

// Runs `commandLine` without a window, its output captured, and waits for it
// to end for at most `timeoutMs`; a child still running then is terminated.
ChildRun RunChild(std::wstring commandLine, DWORD timeoutMs);
