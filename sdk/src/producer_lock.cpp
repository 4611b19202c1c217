#include "sdk/src/producer_lock.h"

#include "win32/mutex_ownership.h"

ProducerLock::ProducerLock(const wchar_t* name)
    : mutex_(CreateMutexW(nullptr, FALSE, name)),
      taken_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!mutex_ || !taken_ || !release_) return;
  keeper_.reset(CreateThread(nullptr, 0, &ProducerLock::Keep, this, 0, nullptr));
  if (!keeper_) return;
  // The keeper sets taken_ as soon as it has tried; it ends at once when
  // the mutex was not had.
  HANDLE waits[] = {taken_.get(), keeper_.get()};
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  held_ = InterlockedCompareExchange(&owned_, 0, 0) != 0;
}

ProducerLock::~ProducerLock() {
  if (!keeper_) return;
  SetEvent(release_.get());
  WaitForSingleObject(keeper_.get(), INFINITE);
}

DWORD WINAPI ProducerLock::Keep(void* self) {
  auto* lock = static_cast<ProducerLock*>(self);
  // An abandoned mutex counts as had: the producer before this one died
  // without letting go.
  const win32::MutexOwnership ownership(lock->mutex_.get(), 0);
  InterlockedExchange(&lock->owned_, ownership.owned() ? 1 : 0);
  SetEvent(lock->taken_.get());
  if (ownership.owned()) WaitForSingleObject(lock->release_.get(), INFINITE);
  return 0;
}
