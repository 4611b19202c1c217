#include "tools/setup/child_process.h"

#include "win32/unique_handle.h"

namespace {

// The read end of a child's output pipe, read with overlapped calls so that
// every wait can end at the deadline (an anonymous pipe's reads cannot). A
// read still pending when it goes is cancelled and waited for, since the
// system writes into its buffer until then.
class OutputPipeReader {
 public:
  // Makes the pipe; the write end, inheritable, is for the child.
  DWORD Open(win32::UniqueHandle* writeEnd) {
    static LONG pipesMade = 0;
    const std::wstring name = L"\\\\.\\pipe\\quorvia-setup-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(InterlockedIncrement(&pipesMade));
    const HANDLE reader = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                                             FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
    if (reader == INVALID_HANDLE_VALUE) return GetLastError();
    reader_.reset(reader);
    readDone_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!readDone_) return GetLastError();
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const HANDLE writer =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer == INVALID_HANDLE_VALUE) return GetLastError();
    writeEnd->reset(writer);
    return ERROR_SUCCESS;
  }

  ~OutputPipeReader() { CancelPending(); }
  OutputPipeReader() = default;
  OutputPipeReader(const OutputPipeReader&) = delete;
  OutputPipeReader& operator=(const OutputPipeReader&) = delete;

  // Starts a read unless one is pending or the pipe is closed; then the
  // event that a finished read signals, or null when no read is pending.
  HANDLE StartRead() {
    if (!pending_ && open_) {
      ResetEvent(readDone_.get());
      overlapped_ = {};
      overlapped_.hEvent = readDone_.get();
      if (ReadFile(reader_.get(), buffer_, sizeof buffer_, nullptr, &overlapped_) ||
          GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;
      } else {
        open_ = false;  // every writer has closed its end
      }
    }
    return pending_ ? readDone_.get() : nullptr;
  }

  // Takes the result of the pending read, waiting for it with `wait`.
  void FinishRead(std::string* output, bool wait) {
    if (!pending_) return;
    DWORD read = 0;
    if (GetOverlappedResult(reader_.get(), &overlapped_, &read, wait ? TRUE : FALSE)) {
      output->append(buffer_, read);
    } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
      open_ = false;
    } else {
      return;  // still under way
    }
    pending_ = false;
  }

  // Once the child has ended: what it wrote is in the pipe already. Takes
  // that, without waiting for other holders of the write end to close it.
  void Drain(std::string* output) {
    CancelPending(output);
    DWORD available = 0;
    while (open_ && PeekNamedPipe(reader_.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      if (StartRead() == nullptr) break;
      FinishRead(output, true);
    }
  }

 private:
  void CancelPending(std::string* output = nullptr) {
    if (!pending_) return;
    CancelIoEx(reader_.get(), &overlapped_);
    DWORD read = 0;
    if (GetOverlappedResult(reader_.get(), &overlapped_, &read, TRUE) && output != nullptr) {
      output->append(buffer_, read);
    }
    pending_ = false;
  }

  win32::UniqueHandle reader_;
  win32::UniqueHandle readDone_;
  OVERLAPPED overlapped_ = {};
  char buffer_[4096];
  bool pending_ = false;
  bool open_ = true;
};

}  // namespace

ChildRun RunChild(std::wstring commandLine, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  ChildRun run;
  OutputPipeReader pipe;
  win32::UniqueHandle writer;
  if (const DWORD error = pipe.Open(&writer); error != ERROR_SUCCESS) {
    run.error = error;
    return run;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writer.get();
  startup.hStdError = writer.get();
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info)) {
    run.error = GetLastError();
    return run;
  }
  win32::UniqueHandle process(info.hProcess), thread(info.hThread);
  writer.reset();  // the child's copy is the one left: its end closes the pipe

  for (;;) {
    const HANDLE readDone = pipe.StartRead();
    const HANDLE waits[2] = {process.get(), readDone};
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now < deadline ? DWORD(deadline - now) : 0;
    const DWORD woken = WaitForMultipleObjects(readDone ? 2 : 1, waits, FALSE, left);
    if (woken == WAIT_OBJECT_0 + 1) {
      pipe.FinishRead(&run.output, false);
      continue;
    }
    if (woken == WAIT_OBJECT_0) {
      pipe.Drain(&run.output);
      run.outcome = ChildRun::Outcome::kExited;
      GetExitCodeProcess(process.get(), &run.exitCode);
      return run;
    }
    // The deadline, or a wait that failed: the child is not left running.
    TerminateProcess(process.get(), ERROR_TIMEOUT);
    WaitForSingleObject(process.get(), 5000);
    pipe.Drain(&run.output);
    run.outcome = ChildRun::Outcome::kTimedOut;
    return run;
  }
}
