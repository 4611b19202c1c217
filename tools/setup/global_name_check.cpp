#include "tools/setup/global_name_check.h"

#include <windows.h>

#include "win32/unique_handle.h"

namespace {

// True when opening the name as what the source makes finds another kind
// of object there.
bool OtherKind(HANDLE opened) {
  const DWORD error = GetLastError();
  const win32::UniqueHandle handle(opened);
  return !handle && error == ERROR_INVALID_HANDLE;
}

}  // namespace

std::wstring GlobalNameOfOtherKind(const CameraIdentity& camera) {
  const FrameRegionNames& names = camera.globalFrame;
  if (OtherKind(OpenFileMappingW(SECTION_QUERY, FALSE, names.region))) return names.region;
  if (OtherKind(OpenMutexW(SYNCHRONIZE, FALSE, names.mutex))) return names.mutex;
  for (const wchar_t* event : names.frameEvents) {
    if (OtherKind(OpenEventW(SYNCHRONIZE, FALSE, event))) return event;
  }
  if (OtherKind(OpenFileMappingW(SECTION_QUERY, FALSE, camera.globalSourceState))) return camera.globalSourceState;
  return {};
}
