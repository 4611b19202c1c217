// Whether a mutex is owned now, asked of the kernel without waiting for it:
// looking must not take the mutex even for an instant, or someone who tries
// it at that moment with a time-out of 0 would find it taken.
#pragma once

#include <windows.h>

#include "win32/ntdll_entry.h"

namespace win32 {

enum class MutexState { Owned, Free, Unknown };

namespace detail {
struct MutantBasicInformation {
  LONG currentCount;  // 1 while free; 0 (or less, owned again by its owner) while owned
  BOOLEAN ownedByCaller;
  BOOLEAN abandonedState;
};
using NtQueryMutantFunction = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, ULONG*);
constexpr int kMutantBasicInformation = 0;
}  // namespace detail

// One call into the system. `mutex` needs MUTANT_QUERY_STATE access. A
// mutex its owner died holding is free. Unknown when it cannot be asked.
inline MutexState QueryMutexState(HANDLE mutex) {
  detail::MutantBasicInformation info{};
  static const auto query = NtdllEntry<detail::NtQueryMutantFunction>("NtQueryMutant");
  if (mutex == nullptr || query == nullptr ||
      query(mutex, detail::kMutantBasicInformation, &info, sizeof info, nullptr) < 0) {
    return MutexState::Unknown;
  }
  return info.currentCount > 0 ? MutexState::Free : MutexState::Owned;
}

}  // namespace win32
