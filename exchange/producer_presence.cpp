#include "exchange/producer_presence.h"

#include "win32/mutex_state.h"
#include "win32/unique_handle.h"

ProducerPresence::Answer ProducerPresence::Look() {
  // Only the right to ask: a reader never waits for, releases or changes
  // the producer's lock. Opened for each look and closed again: a handle
  // kept would keep the name, and the descriptor its maker gave it, alive
  // after its producer has gone, for the next producer to find.
  const win32::UniqueHandle lock(OpenMutexW(kProducerPresenceAccess, FALSE, name_));
  if (!lock) return GetLastError() == ERROR_FILE_NOT_FOUND ? Answer::Gone : Answer::Unknown;
  switch (win32::QueryMutexState(lock.get())) {
    case win32::MutexState::Owned: return Answer::Present;
    case win32::MutexState::Free: return Answer::Gone;
    case win32::MutexState::Unknown: break;
  }
  return Answer::Unknown;
}
