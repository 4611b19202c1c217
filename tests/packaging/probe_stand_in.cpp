// Stands in for probe.exe (and regsvr32) in the setup tool's tests,
// behaving as the environment's QUORVIA_STAND_IN says:
//   hang     prints a line, then sleeps for ten minutes with its output open
//   detach   lists the camera and exits at once, leaving a second copy of
//            itself hanging with the same output handles
//   (unset)  runs, lists no camera and exits with code 0
// One thread.
#include <windows.h>

#include <cstdio>
#include <string>

#include "win32/unique_handle.h"

namespace {

void StartHangingCopy() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SetEnvironmentVariableW(L"QUORVIA_STAND_IN", L"hang");
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" devices";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    win32::UniqueHandle process(info.hProcess), thread(info.hThread);  // it runs on alone
  }
}

}  // namespace

int main() {
  char mode[16] = {};
  GetEnvironmentVariableA("QUORVIA_STAND_IN", mode, sizeof mode);
  const std::string behaviour = mode;
  if (behaviour == "hang") {
    std::puts("stand-in: hanging");
    std::fflush(stdout);
    Sleep(10 * 60 * 1000);
    return 0;
  }
  if (behaviour == "detach") {
    std::puts("Quorvia Camera  {8E14549A-DB61-4309-AAA1-3578E927E933}");
    std::fflush(stdout);
    StartHangingCopy();
    return 0;
  }
  std::puts("no video input devices are registered");
  return 0;
}
