#include "sdk/src/producer_lock.h"

#include <cwchar>
#include <string>

#include "exchange/producer_presence.h"
#include "win32/local_memory.h"
#include "win32/mutex_ownership.h"
#include "win32/sddl_descriptor.h"

namespace {

// What the default descriptor gives (every right to this account's user,
// so that its next producer can take a dead one's lock over, to SYSTEM and
// to administrators), and to LOCAL SERVICE, the account the Frame Server
// runs the media source as, only what it opens the lock with to ask
// whether a producer owns it. Empty when the user cannot be read or the
// text not made: the mutex then gets the default descriptor, as before.
void DescribeLock(win32::LocalMemory& descriptor) {
  const std::wstring user = win32::ProcessUserSidText();
  if (user.empty()) return;
  wchar_t sddl[256];
  const int written =
      std::swprintf(sddl, sizeof sddl / sizeof sddl[0],
                    L"D:P(A;;0x%lx;;;%ls)(A;;0x%lx;;;SY)(A;;0x%lx;;;BA)(A;;0x%lx;;;LS)",
                    static_cast<unsigned long>(MUTANT_ALL_ACCESS), user.c_str(),
                    static_cast<unsigned long>(MUTANT_ALL_ACCESS), static_cast<unsigned long>(MUTANT_ALL_ACCESS),
                    static_cast<unsigned long>(kProducerPresenceAccess));
  if (written <= 0 || size_t(written) >= sizeof sddl / sizeof sddl[0]) return;
  win32::DescriptorFromSddl(sddl, descriptor);
}

HANDLE CreateLockMutex(const wchar_t* name) {
  win32::LocalMemory descriptor;
  DescribeLock(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  return CreateMutexW(descriptor.get() != nullptr ? &attributes : nullptr, FALSE, name);
}

}  // namespace

ProducerLock::ProducerLock(const wchar_t* name)
    : mutex_(CreateLockMutex(name)),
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
