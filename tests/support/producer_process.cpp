#include "tests/support/producer_process.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

constexpr DWORD kStartTimeoutMs = 20000;

std::wstring ProducerCommandLine(const std::wstring& options) {
  // The fixed byte pattern unless a test asks for a picture.
  return L"\"" + ExecutableFolder() + L"producer.exe\" --pattern bytes " + options;
}

std::wstring UniqueEventName() {
  static std::atomic<int> counter{0};
  return L"Local\\vcam-test-ready-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++);
}

// Every child goes into one job that ends them all when this process ends,
// however it ends: a test that crashes must not leave a producer behind
// holding CTest's output pipe (CTest then waits out its whole time-out).
HANDLE ChildrenJob() {
  static const win32::UniqueHandle job = [] {
    win32::UniqueHandle made(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (made) SetInformationJobObject(made.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return made;
  }();
  return job.get();
}

// With an output handle the process writes there; quiet, it writes nowhere;
// otherwise it shares this process's console.
win32::UniqueHandle Launch(std::wstring commandLine, HANDLE output, bool quiet = false) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (quiet) startup.dwFlags = STARTF_USESTDHANDLES;
  if (output != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, output != nullptr, 0,
                      nullptr, nullptr, &startup, &info)) {
    return {};
  }
  win32::UniqueHandle thread(info.hThread);
  if (HANDLE job = ChildrenJob()) AssignProcessToJobObject(job, info.hProcess);
  return win32::UniqueHandle(info.hProcess);
}

}  // namespace

std::wstring ExecutableFolder() {
  std::vector<wchar_t> path(32768);
  DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  std::wstring folder(path.data(), length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

ChildProcess::ChildProcess(const std::wstring& commandLine, bool quiet)
    : process_(Launch(commandLine, nullptr, quiet)) {}

void ChildProcess::Stop() {
  if (!process_) return;
  TerminateProcess(process_.get(), 0);
  WaitForSingleObject(process_.get(), kStartTimeoutMs);
  process_.reset();
}

ProducerProcess::ProducerProcess(const std::wstring& options, bool quiet)
    : ProducerProcess(UniqueEventName(), ProducerCommandLine(options + L" --ready "), quiet) {}

ProducerProcess::ProducerProcess(ProtocolOnly, const std::wstring& options)
    : ProducerProcess(UniqueEventName(),
                      L"\"" + ExecutableFolder() + L"protocol_producer_process.exe\" " + options + L" --ready ",
                      true) {}

ProducerProcess::ProducerProcess(const std::wstring& readyEventName, const std::wstring& commandLine, bool quiet)
    : readyEventName_(readyEventName),
      readyEvent_(CreateEventW(nullptr, TRUE, FALSE, readyEventName_.c_str())),
      process_(commandLine + readyEventName_, quiet) {
  if (!process_.started() || !readyEvent_) return;
  HANDLE waits[] = {readyEvent_.get(), process_.handle()};
  ready_ = WaitForMultipleObjects(2, waits, FALSE, kStartTimeoutMs) == WAIT_OBJECT_0;
}

DWORD RunProducer(const std::wstring& options, std::string* output) {
  return RunCommand(ProducerCommandLine(options), output);
}

DWORD RunCommand(const std::wstring& commandLine, std::string* output) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return DWORD(-1);
  win32::UniqueHandle reader(readEnd);
  win32::UniqueHandle writer(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  win32::UniqueHandle process = Launch(commandLine, writeEnd);
  writer.reset();
  if (!process) return DWORD(-1);
  // Read while the process lives, then what is left: a process it started
  // (Wine starts its desktop process on demand) may keep the pipe open
  // long after the command itself has ended.
  std::string text;
  auto drain = [&] {
    DWORD available = 0;
    while (PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buffer[512];
      DWORD got = 0;
      if (!ReadFile(reader.get(), buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) break;
      text.append(buffer, got);
    }
  };
  const DWORD deadline = GetTickCount() + kStartTimeoutMs;
  while (WaitForSingleObject(process.get(), 10) == WAIT_TIMEOUT && LONG(deadline - GetTickCount()) > 0) drain();
  drain();
  DWORD exitCode = DWORD(-1);
  GetExitCodeProcess(process.get(), &exitCode);
  if (output != nullptr) *output = text;
  return exitCode;
}
