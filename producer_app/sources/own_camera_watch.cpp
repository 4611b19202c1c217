#include "producer_app/sources/own_camera_watch.h"

#include <windows.h>

#include "exchange/camera_identity.h"
#include "exchange/frame_geometry.h"

namespace producer_app {
namespace {

// ntdll's query of a mutex's state (the mutant's basic information): its
// count is 1 while no thread owns it, which includes a mutex abandoned by
// a thread that ended owning it.
struct MutantBasicInformation {
  LONG currentCount;
  BOOLEAN ownedByCaller;
  BOOLEAN abandonedState;
};
using QueryMutant = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr DWORD kMutantQueryState = 0x0001;

QueryMutant QueryMutantCall() {
  static const QueryMutant call = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return QueryMutant{};
    return reinterpret_cast<QueryMutant>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryMutant")));
  }();
  return call;
}

}  // namespace

OwnCameraWatch::OwnCameraWatch(int camera) : camera_(camera), region_(CameraIdentityOf(camera)) {}

OwnCameraWatch::LockState OwnCameraWatch::ReadLock() {
  if (!lock_) {
    lock_.reset(OpenMutexW(SYNCHRONIZE | kMutantQueryState, FALSE, CameraIdentityOf(camera_).producerLock));
    if (!lock_) return LockState::Unknown;  // no producer made one (yet), or an older producer
  }
  const QueryMutant query = QueryMutantCall();
  MutantBasicInformation state{};
  if (query == nullptr || query(lock_.get(), 0, &state, sizeof state, nullptr) < 0) return LockState::Unknown;
  return state.currentCount > 0 ? LockState::Free : LockState::Owned;
}

bool OwnCameraWatch::Fed() {
  const std::optional<FrameRegionHeader> header = region_.ReadFrameHeader();
  const bool frame = header && GeometryOfHeader(*header).has_value();
  // Read even while there is no frame, so that the handle is had before a
  // producer that starts later can die.
  const LockState lock = ReadLock();
  return frame && lock != LockState::Free;
}

}  // namespace producer_app
