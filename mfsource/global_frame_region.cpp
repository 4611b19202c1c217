#include "mfsource/global_frame_region.h"

#include <sddl.h>

#include "exchange/global_region_names.h"
#include "stream/frame_pacer.h"
#include "win32/local_memory.h"

namespace {

// The objects' descriptor; without the integrity label where the system
// will not take one from this process.
template <typename Create>
HANDLE CreateWithDescriptor(Create&& create) {
  const wchar_t* descriptors[] = {kGlobalRegionSecurity, L"D:P(A;;GA;;;SY)(A;;GA;;;LS)(A;;GA;;;BA)(A;;GA;;;IU)"};
  for (const wchar_t* sddl : descriptors) {
    win32::LocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.Put(), nullptr)) {
      continue;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (HANDLE created = create(&attributes)) return created;
  }
  return nullptr;
}

HANDLE CreateSection(const wchar_t* name, DWORD size) {
  return CreateWithDescriptor([&](SECURITY_ATTRIBUTES* attributes) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0, size, name);
  });
}

}  // namespace

GlobalFrameRegion::GlobalFrameRegion()
    : region_(CreateSection(kGlobalFrameRegionName, kGlobalFrameRegionSize)),
      mutex_(CreateWithDescriptor(
          [](SECURITY_ATTRIBUTES* attributes) { return CreateMutexW(attributes, FALSE, kGlobalFrameMutexName); })),
      events_{win32::UniqueHandle(CreateWithDescriptor([](SECURITY_ATTRIBUTES* attributes) {
                return CreateEventW(attributes, TRUE, FALSE, kGlobalFrameEventEvenName);
              })),
              win32::UniqueHandle(CreateWithDescriptor([](SECURITY_ATTRIBUTES* attributes) {
                return CreateEventW(attributes, TRUE, FALSE, kGlobalFrameEventOddName);
              }))},
      state_(CreateSection(kGlobalSourceStateName, kGlobalSourceStateSize)) {
  if (!region_ || !mutex_ || !events_[0] || !events_[1] || !state_) return;
  stateView_ = win32::MappedView(state_.get(), FILE_MAP_ALL_ACCESS);
  if (!stateView_) return;
  auto* state = reinterpret_cast<GlobalSourceState*>(stateView_.data());
  state->regionBytes = kGlobalFrameRegionSize;
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&state->version), LONG(kGlobalSourceStateVersion));
  MarkRead();
}

void GlobalFrameRegion::MarkRead() {
  if (!stateView_) return;
  auto* state = reinterpret_cast<GlobalSourceState*>(stateView_.data());
  InterlockedExchange64(&state->lastReadAt, MonotonicNow());
}
