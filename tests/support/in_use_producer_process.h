// Runs tests/sdk/in_use_producer as a second process and follows what the
// SDK's quorvia_camera_in_use answers there.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/producer_process.h"
#include "win32/unique_handle.h"

class InUseProducerProcess {
 public:
  // Camera `camera`, WIDTH x HEIGHT YUY2 of the tests' pattern with `seed`,
  // sent once (`still`) or at 30 a second, for `milliseconds`. Waits (at
  // most 20 s) for its first frame.
  InUseProducerProcess(int camera, int width, int height, uint32_t seed, bool still, DWORD milliseconds)
      : prefix_(L"QuorviaInUse" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++made_)),
        ready_(CreateEventW(nullptr, TRUE, FALSE, (prefix_ + L"Ready").c_str())),
        inUse_(CreateEventW(nullptr, TRUE, FALSE, (prefix_ + L"Used").c_str())),
        idle_(CreateEventW(nullptr, TRUE, FALSE, (prefix_ + L"Idle").c_str())),
        process_(L"\"" + ExecutableFolder() + L"in_use_producer.exe\" " + std::to_wstring(camera) + L" " +
                 std::to_wstring(width) + L" " + std::to_wstring(height) + L" " + std::to_wstring(seed) +
                 (still ? L" still " : L" stream ") + prefix_ + L"Ready " + prefix_ + L"Used " + prefix_ + L"Idle " +
                 std::to_wstring(milliseconds)) {
    if (!process_.started()) return;
    const HANDLE waits[] = {ready_.get(), process_.handle()};
    ready_flag_ = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
  }

  bool ready() const { return ready_flag_; }
  // True once the producer's answer is 1 (in use) or 0 (idle), within the time.
  bool WaitUntilInUse(DWORD timeoutMs) { return WaitForSingleObject(inUse_.get(), timeoutMs) == WAIT_OBJECT_0; }
  bool WaitUntilIdle(DWORD timeoutMs) { return WaitForSingleObject(idle_.get(), timeoutMs) == WAIT_OBJECT_0; }
  void Stop() { process_.Stop(); }

 private:
  static inline int made_ = 0;
  std::wstring prefix_;
  win32::UniqueHandle ready_, inUse_, idle_;
  ChildProcess process_;
  bool ready_flag_ = false;
};
