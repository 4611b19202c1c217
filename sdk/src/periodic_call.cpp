#include "sdk/src/periodic_call.h"

PeriodicCall::PeriodicCall(DWORD periodMs, Function function, void* context)
    : periodMs_(periodMs), function_(function), context_(context), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!stop_) return;
  // The module whose code the thread runs: the SDK's DLL, or the program
  // the static library is linked into.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&PeriodicCall::Run)), &module_)) {
    module_ = nullptr;
    return;
  }
  thread_.reset(CreateThread(nullptr, 0, &PeriodicCall::Run, this, 0, nullptr));
  if (!thread_) {
    FreeLibrary(module_);
    module_ = nullptr;
  }
}

PeriodicCall::~PeriodicCall() {
  if (!thread_) return;
  SetEvent(stop_.get());
  WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI PeriodicCall::Run(void* self) {
  auto* call = static_cast<PeriodicCall*>(self);
  const HMODULE module = call->module_;
  while (WaitForSingleObject(call->stop_.get(), call->periodMs_) == WAIT_TIMEOUT) call->function_(call->context_);
  // `call` may be gone from here on; the module goes last, with the thread.
  FreeLibraryAndExitThread(module, 0);
  return 0;
}
