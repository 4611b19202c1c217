/*
 * Opens the named mutex without creating it and sorts the failure by error code; a missing name
 * falls to kNone.
 */
#include "sdk/src/name_fault.h"

#include "win32/unique_handle.h"

NameFault MutexNameFault(const wchar_t* name, DWORD access) {
  const win32::UniqueHandle mutex(OpenMutexW(access, FALSE, name));
  if (mutex) return NameFault::kNone;
  switch (GetLastError()) {
    case ERROR_INVALID_HANDLE: return NameFault::kOtherKind;
    case ERROR_ACCESS_DENIED: return NameFault::kDenied;
    default: return NameFault::kNone;
  }
}
