/*
 * Creates the named objects a producer and this source share, or takes over ones this account
 * already made. The constructor asks Create for the region, the mutex, two events and the state
 * block in turn, then maps the state block and publishes its size, its version and a first read
 * time. A failure goes through Refuse into refusal_, and that text makes the Create calls after it
 * return at once, so the first cause is the one kept. The view is mapped only when all five
 * handles exist, which is why ok() needs to look at nothing else and MarkRead does nothing after a
 * failure.
 */
#include "mfsource/global_frame_region.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdarg>
#include <cwchar>

#include "exchange/global_region_names.h"
#include "stream/frame_pacer.h"
#include "win32/event_log.h"
#include "win32/local_memory.h"

namespace {

// The event's number in the Application log, for searching.
constexpr DWORD kSourceRefusedEvent = 1;

// A SID as text ("S-1-5-19"); "?" when it cannot be written.
class SidText {
 public:
  explicit SidText(PSID sid) {
    // The call allocates the string with LocalAlloc, hence the LocalMemory holder. When it fails,
    // text_ stays null and get() falls back to "?".
    if (sid != nullptr) ConvertSidToStringSidW(sid, reinterpret_cast<LPWSTR*>(text_.Put()));
  }
  const wchar_t* get() const { return text_.get() != nullptr ? static_cast<const wchar_t*>(text_.get()) : L"?"; }

 private:
  win32::LocalMemory text_;
};

// Every right to SYSTEM and the source's account; the producers' rights to
// interactive users and administrators; with the label, at medium
// integrity, so that a producer need not be elevated.
bool FormatDescriptor(wchar_t* sddl, size_t capacity, const wchar_t* sourceAccount, DWORD producerAccess,
                      bool labelled) {
  // P keeps inherited entries out of the list. With account S-1-5-19 and access 0x2 the entries
  // read (A;;GA;;;S-1-5-19), (A;;0x2;;;BA) and (A;;0x2;;;IU).
  const int written = std::swprintf(sddl, capacity, L"D:P(A;;GA;;;SY)(A;;GA;;;%ls)(A;;0x%lx;;;BA)(A;;0x%lx;;;IU)%ls",
                                    sourceAccount, static_cast<unsigned long>(producerAccess),
                                    static_cast<unsigned long>(producerAccess), labelled ? L"S:(ML;;NW;;;ME)" : L"");
  // Text that did not fit must not be used: cut short, it would lose access entries or the label.
  return written > 0 && size_t(written) < capacity;
}

}  // namespace

// account_ is declared before sourceAccount_ and so is built first, which the fallback to
// account_.user() relies on. Only the pointer is stored, and Create reads it while this
// constructor runs.
GlobalFrameRegion::GlobalFrameRegion(PSID sourceAccount, const CameraIdentity& camera)
    : sourceAccount_(sourceAccount != nullptr ? sourceAccount : account_.user()) {
  if (!account_.ok()) {
    Refuse(L"the account this source runs as could not be read (error %lu)", GetLastError());
    return;
  }
  const FrameRegionNames& names = camera.globalFrame;
  region_ = Create(Kind::Section, names.region, kGlobalFrameRegionSize, kProducerRegionAccess);
  mutex_ = Create(Kind::Mutex, names.mutex, 0, kProducerMutexAccess);
  events_[0] = Create(Kind::Event, names.frameEvents[0], 0, kProducerEventAccess);
  events_[1] = Create(Kind::Event, names.frameEvents[1], 0, kProducerEventAccess);
  state_ = Create(Kind::Section, camera.globalSourceState, kGlobalSourceStateSize, kProducerStateAccess);
  if (!region_ || !mutex_ || !events_[0] || !events_[1] || !state_) return;
  stateView_ = win32::MappedView(state_.get(), FILE_MAP_ALL_ACCESS);
  if (!stateView_) return;
  auto* state = reinterpret_cast<GlobalSourceState*>(stateView_.data());
  state->regionBytes = kGlobalFrameRegionSize;
  // Written after regionBytes and with a full barrier, so whoever sees this version also sees the
  // size.
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&state->version), LONG(kGlobalSourceStateVersion));
  MarkRead();
}

win32::UniqueHandle GlobalFrameRegion::Create(Kind kind, const wchar_t* name, DWORD sectionSize,
                                              DWORD producerAccess) {
  if (refusal_[0] != L'\0') return {};  // the first refusal says it all
  const SidText source(sourceAccount_);
  DWORD error = ERROR_SUCCESS;
  // Without the label where the system will not take one from this process.
  for (const bool labelled : {true, false}) {
    wchar_t sddl[256];
    win32::LocalMemory descriptor;
    if (!FormatDescriptor(sddl, sizeof sddl / sizeof sddl[0], source.get(), producerAccess, labelled) ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.Put(), nullptr)) {
      error = GetLastError();
      continue;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    win32::UniqueHandle made;
    switch (kind) {
      case Kind::Section:
        made.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, sectionSize, name));
        break;
      case Kind::Mutex: made.reset(CreateMutexW(&attributes, FALSE, name)); break;
      // Manual reset and initially unsignalled: once set, the event stays set until it is reset,
      // so a single set can release several waiters.
      case Kind::Event: made.reset(CreateEventW(&attributes, TRUE, FALSE, name)); break;
    }
    // Read before another call can overwrite it. Opening an existing object also yields a valid
    // handle, and only ERROR_ALREADY_EXISTS tells the two cases apart; the descriptor passed in
    // has no effect on an object that exists.
    error = GetLastError();
    if (made && error != ERROR_ALREADY_EXISTS) return made;
    if (made) {
      // Made before this source: by a source of this account (the Frame
      // Server may run several), or by a squatter, whose descriptor it has.
      PSID owner = nullptr;
      win32::LocalMemory security;
      // owner points into the memory that security holds, so security must outlive its use. The
      // comparison is with the process's own account, not sourceAccount_, and an owner that cannot
      // be read counts as foreign.
      if (GetSecurityInfo(made.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          security.Put()) == ERROR_SUCCESS &&
          account_.Owns(owner)) {
        return made;
      }
      Refuse(L"%ls exists already, owned by %ls, not by the account this source runs as (%ls): refused", name,
             SidText(owner).get(), SidText(account_.user()).get());
      return {};
    }
    // The name belongs to an object of another type, which a descriptor without the label would
    // not change, so there is no second attempt.
    if (error == ERROR_INVALID_HANDLE) {
      const wchar_t* expected = kind == Kind::Section ? L"file mapping" : kind == Kind::Mutex ? L"mutex" : L"event";
      Refuse(L"%ls is taken by another kind of object (a %ls was expected): refused", name, expected);
      return {};
    }
  }
  // Reached only after both attempts failed; error comes from the later one, without the label.
  if (error == ERROR_ACCESS_DENIED) {
    Refuse(L"%ls: access denied (someone else's object of that name, or no right to create global objects)", name);
  } else {
    Refuse(L"%ls could not be created (error %lu)", name, error);
  }
  return {};
}

// Filling refusal_ is what stops later Create calls. The line buffer is sized from it: at most 511
// characters of reason, 44 of prefix, a newline and the terminator make 557, within its 576.
void GlobalFrameRegion::Refuse(const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vswprintf(refusal_, sizeof refusal_ / sizeof refusal_[0], format, arguments);
  va_end(arguments);
  wchar_t line[sizeof refusal_ / sizeof refusal_[0] + 64];
  std::swprintf(line, sizeof line / sizeof line[0], L"Quorvia Camera source: global frame region: %ls\n", refusal_);
  OutputDebugStringW(line);
  // Where a user can find it: the Application event log, with what it means.
  wchar_t event[sizeof refusal_ / sizeof refusal_[0] + 512];
  std::swprintf(event, sizeof event / sizeof event[0],
                L"The Quorvia Camera source refused its global frame region: %ls. Another program (of any user) made "
                L"an object of that name first, so Media Foundation apps (the Camera app, new Windows apps) show the "
                L"camera's notice instead of its producer's frames. End the program that holds the name (a handle "
                L"search finds it), sign out the user who runs it, or restart Windows; then open the camera again.",
                refusal_);
  win32::ReportErrorEvent(kSourceRefusedEvent, event);
}

void GlobalFrameRegion::MarkRead() {
  if (!stateView_) return;
  auto* state = reinterpret_cast<GlobalSourceState*>(stateView_.data());
  // A 64-bit interlocked store, so a reader in another process cannot see half of an old time and
  // half of a new one, even from a 32-bit build.
  InterlockedExchange64(&state->lastReadAt, MonotonicNow());
}
