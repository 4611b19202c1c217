#include "exchange/producer_presence.h"

#include "win32/mutex_state.h"

ProducerPresence::Answer ProducerPresence::Look() {
  if (!lock_) {
    // Only the right to ask: a reader never waits for, releases or changes
    // the producer's lock.
    lock_.reset(OpenMutexW(MUTANT_QUERY_STATE, FALSE, name_));
    if (!lock_) return GetLastError() == ERROR_FILE_NOT_FOUND ? Answer::Gone : Answer::Unknown;
  }
  switch (win32::QueryMutexState(lock_.get())) {
    case win32::MutexState::Owned: return Answer::Present;
    case win32::MutexState::Free: return Answer::Gone;
    case win32::MutexState::Unknown: break;
  }
  return Answer::Unknown;
}
