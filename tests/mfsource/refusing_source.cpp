// A Media Foundation source's global frame region whose mutex's name an
// event took first: `refusing_source K` makes the event under camera K's
// global mutex name, then the region, which refuses it. Exit code 3 when
// refused, 0 when not (which would be wrong).
#include <windows.h>

#include <cwchar>

#include "exchange/camera_identity.h"
#include "mfsource/global_frame_region.h"
#include "win32/unique_handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const CameraIdentity& camera = CameraIdentityOf(int(std::wcstol(argv[1], nullptr, 10)));
  const win32::UniqueHandle squatter(CreateEventW(nullptr, TRUE, FALSE, camera.globalFrame.mutex));
  if (!squatter) return 2;
  const GlobalFrameRegion region(nullptr, camera);
  return region.ok() ? 0 : 3;
}
