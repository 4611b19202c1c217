// Runs the producer tool as a second process for a test: starts it with the
// given options, waits until it reports that its frame is written, and ends
// it when the object goes away.
#pragma once

#include <windows.h>

#include <string>

#include "win32/unique_handle.h"

class ProducerProcess {
 public:
  // Starts the producer and waits (at most 20 s) until it is ready or ends.
  // A quiet producer's reports go nowhere instead of to this console.
  explicit ProducerProcess(const std::wstring& options, bool quiet = false);
  ~ProducerProcess() { Stop(); }

  ProducerProcess(const ProducerProcess&) = delete;
  ProducerProcess& operator=(const ProducerProcess&) = delete;

  bool ready() const { return ready_; }
  // Ends the process (if still running) and waits for it to be gone.
  void Stop();

 private:
  win32::UniqueHandle process_;
  bool ready_ = false;
};

// Runs the producer with the options to the end; gives its exit code and
// what it printed.
DWORD RunProducer(const std::wstring& options, std::string* output = nullptr);

// Runs any command line to the end (at most 20 s); its exit code and output.
DWORD RunCommand(const std::wstring& commandLine, std::string* output = nullptr);

// The folder that holds the running test executable, with a trailing "\".
std::wstring ExecutableFolder();
