// Keeps exceptions inside: every COM method of the media source runs its
// body through Guarded, which turns anything thrown into an HRESULT.
// Threads: any.
#pragma once

#include <windows.h>

#include "win32/com_boundary.h"

namespace mfsource {

template <typename Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return win32::CurrentExceptionHresult();
  }
}

}  // namespace mfsource
