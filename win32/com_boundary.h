// The last line at a COM entry point: nothing thrown below may cross into
// the caller. A method's function-try-block hands whatever reached it to
// this, which names it as an HRESULT:
//
//   HRESULT Thing::Method(int value) try {
//     ...
//   } catch (...) {
//     return win32::CurrentExceptionHresult();
//   }
//
// Threads: any.
#pragma once

#include <windows.h>

#include <new>

namespace win32 {

// Only inside a catch handler: E_OUTOFMEMORY for memory that could not be
// had, E_UNEXPECTED for anything else.
inline HRESULT CurrentExceptionHresult() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace win32
