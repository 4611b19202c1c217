// Whose global frame region a reader trusts: the Media Foundation source
// reads a camera's global region (for its modes and its frames) only when
// the account it runs as owns it. One made first by another account (here
// SYSTEM, with a header announcing a frame) is never read; one of this
// account's is.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <optional>

#include "exchange/camera_identity.h"
#include "exchange/frame_region_reader.h"
#include "win32/local_memory.h"
#include "win32/mapped_view.h"
#include "win32/sddl_descriptor.h"
#include "win32/unique_handle.h"

namespace {

// Camera `number`'s global region made with `sddl` (open to everyone), a
// 352 x 288 frame announced in it.
win32::UniqueHandle StageGlobalRegion(int number, const wchar_t* sddl) {
  win32::LocalMemory descriptor;
  if (!win32::DescriptorFromSddl(sddl, descriptor)) return {};
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  win32::UniqueHandle region(CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 1 << 20,
                                                CameraIdentityOf(number).globalFrame.region));
  if (!region || GetLastError() == ERROR_ALREADY_EXISTS) return {};
  const win32::MappedView view(region.get(), FILE_MAP_WRITE);
  if (!view) return {};
  const FrameRegionHeader header{0, 0, 333333, 352, 288, 352 * 288 * 2, 0};
  std::memcpy(view.data(), &header, sizeof header);
  return region;
}

TEST(GlobalRegionOwner, ARegionAnotherAccountMadeIsNeverReadAndOneOfThisAccountsIs) {
  const struct {
    int camera;
    const wchar_t* sddl;
    bool read;
  } cases[] = {{1, L"O:SYD:(A;;GA;;;WD)", false}, {2, L"D:(A;;GA;;;WD)", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.camera);
    const win32::UniqueHandle staged = StageGlobalRegion(c.camera, c.sddl);
    ASSERT_TRUE(staged);
    const CameraIdentity& camera = CameraIdentityOf(c.camera);
    FrameRegionReader reader(camera.globalFrame, camera);
    const std::optional<FrameRegionHeader> header = reader.ReadFrameHeader();
    const std::optional<FrameRegionHeader> peeked = reader.PeekFrameHeader();
    EXPECT_EQ(header.has_value(), c.read);
    EXPECT_EQ(peeked.has_value(), c.read);
    if (c.read && header) {
      EXPECT_EQ(header->width, 352);
    }
  }
}

}  // namespace
