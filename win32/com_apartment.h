// Initialises COM for the calling thread and undoes it at the end, when
// the initialisation succeeded (a thread already in another apartment gets
// RPC_E_CHANGED_MODE and is left as it was).
// Threads: one object per thread, used on that thread.
#pragma once

#include <objbase.h>

namespace win32 {

class ComApartment {
 public:
  explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED) : result_(CoInitializeEx(nullptr, model)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace win32
