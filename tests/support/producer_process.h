// Runs the producer tool as a second process for a test: starts it with the
// given options, waits until it reports that its frame is written, and ends
// it when the object goes away.
#pragma once

#include <windows.h>

#include <string>

#include "win32/unique_handle.h"

// Runs any command line as a second process, in the job that ends every
// child with this process however it ends; ends it when the object goes
// away. A quiet child's reports go nowhere instead of to this console.
class ChildProcess {
 public:
  explicit ChildProcess(const std::wstring& commandLine, bool quiet = false);
  ~ChildProcess() { Stop(); }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return static_cast<bool>(process_); }
  HANDLE handle() const { return process_.get(); }
  // Ends the process (if still running) and waits for it to be gone.
  void Stop();

 private:
  win32::UniqueHandle process_;
};

// Chooses the producer that knows only the protocol guide
// (tests/support/protocol_producer_process.cpp) instead of the producer tool.
struct ProtocolOnly {};
inline constexpr ProtocolOnly kProtocolOnly{};

class ProducerProcess {
 public:
  // Starts the producer and waits (at most 20 s) until it is ready or ends.
  // A quiet producer's reports go nowhere instead of to this console.
  explicit ProducerProcess(const std::wstring& options, bool quiet = false);
  // The same with the protocol-only producer and its options.
  ProducerProcess(ProtocolOnly, const std::wstring& options);

  ProducerProcess(const ProducerProcess&) = delete;
  ProducerProcess& operator=(const ProducerProcess&) = delete;

  bool ready() const { return ready_; }
  HANDLE handle() const { return process_.handle(); }
  // Ends the process (if still running) and waits for it to be gone.
  void Stop() { process_.Stop(); }

 private:
  // `commandLine` ends where the ready event's name goes.
  ProducerProcess(const std::wstring& readyEventName, const std::wstring& commandLine, bool quiet);

  std::wstring readyEventName_;
  win32::UniqueHandle readyEvent_;
  ChildProcess process_;
  bool ready_ = false;
};

// Runs the producer with the options to the end; gives its exit code and
// what it printed.
DWORD RunProducer(const std::wstring& options, std::string* output = nullptr);

// Runs any command line to the end (at most 20 s); its exit code and output.
DWORD RunCommand(const std::wstring& commandLine, std::string* output = nullptr);

// The folder that holds the running test executable, with a trailing "\".
std::wstring ExecutableFolder();
