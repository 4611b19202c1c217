// Whether setup lets the Frame Server's account (LOCAL SERVICE) read a
// folder, decided on a table of DACLs: the account alone, through each of
// its groups (Authenticated Users, Users, Everyone, SERVICE, ...), denied
// before and after it is allowed, rights from two ACEs together, generic
// rights, inherit-only ACEs, no DACL and an empty one. Authz decides where
// it works (Windows); Wine's answers ERROR_CALL_NOT_IMPLEMENTED, and then
// setup's own reading of the ACEs decides.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "tools/setup/folder_access.h"
#include "win32/local_memory.h"

namespace {

struct DaclCase {
  const wchar_t* why;
  const wchar_t* dacl;  // SDDL, after an owner and a group of administrators
  bool mayRead;
};

const DaclCase kCases[] = {
    {L"Authenticated Users may read (a folder LOCAL SERVICE reads only as one of them)", L"D:(A;;FA;;;AU)", true},
    {L"C:\\Program Files: Users read and run", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", true},
    {L"Everyone reads and runs", L"D:(A;;0x1200a9;;;WD)", true},
    {L"SERVICE reads and runs", L"D:(A;;0x1200a9;;;SU)", true},
    {L"LOCAL SERVICE itself, as icacls /grant *S-1-5-19:RX writes it", L"D:(A;;0x1200a9;;;LS)", true},
    {L"rights from two ACEs add up", L"D:(A;;FX;;;LS)(A;;FR;;;AU)", true},
    {L"generic rights count as the file rights they stand for", L"D:(A;;GR;;;LS)(A;;GX;;;WD)", true},
    {L"a user's profile: the user, SYSTEM and administrators only",
     L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1004336348-1177238915-682003330-1001)", false},
    {L"administrators only", L"D:(A;;FA;;;BA)", false},
    {L"Network Service is another account", L"D:(A;;FA;;;NS)", false},
    {L"read without run is not enough", L"D:(A;;FR;;;AU)", false},
    {L"a deny before the allow wins", L"D:(D;;FA;;;LS)(A;;FA;;;WD)", false},
    {L"a deny through a group wins too", L"D:(D;;FX;;;AU)(A;;FA;;;LS)", false},
    {L"an allow before the deny decides first", L"D:(A;;FA;;;WD)(D;;FA;;;LS)", true},
    {L"an inherit-only ACE does not apply to the folder", L"D:(A;OICIIO;FA;;;LS)", false},
    {L"an empty DACL lets nobody in", L"D:", false},
};

class Descriptor {
 public:
  explicit Descriptor(const std::wstring& sddl) {
    const std::wstring whole = L"O:BAG:BA" + sddl;
    ok_ = ConvertStringSecurityDescriptorToSecurityDescriptorW(whole.c_str(), SDDL_REVISION_1,
                                                                memory_.Put(), nullptr) != FALSE;
  }
  bool ok() const { return ok_; }
  PSECURITY_DESCRIPTOR get() const { return memory_.get(); }
  const ACL* dacl() const {
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    GetSecurityDescriptorDacl(memory_.get(), &present, &acl, &defaulted);
    return present ? acl : nullptr;
  }

 private:
  win32::LocalMemory memory_;
  bool ok_ = false;
};

TEST(FolderAccessTest, DecidesEachDaclAsTheSystemsAccessCheckWould) {
  for (const DaclCase& row : kCases) {
    SCOPED_TRACE(std::string(row.why, row.why + wcslen(row.why)));
    const Descriptor descriptor(row.dacl);
    ASSERT_TRUE(descriptor.ok());
    EXPECT_EQ(DaclLetsLocalServiceRead(descriptor.dacl()), row.mayRead);
    DWORD error = ERROR_SUCCESS;
    const std::optional<bool> byAuthz = AuthzLetsLocalServiceRead(descriptor.get(), error);
    if (byAuthz) {
      EXPECT_EQ(*byAuthz, row.mayRead) << "Authz";
    } else {
      EXPECT_EQ(error, DWORD(ERROR_CALL_NOT_IMPLEMENTED)) << "Authz gave up for another reason";
    }
  }
}

TEST(FolderAccessTest, NoDaclLetsEveryoneIn) { EXPECT_TRUE(DaclLetsLocalServiceRead(nullptr)); }

// A real folder: its own descriptor, read back from the file system.
TEST(FolderAccessTest, ReadsAFoldersOwnDescriptor) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"folder-access-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const FolderReadCheck check = CheckLocalServiceRead(folder);
  EXPECT_NE(check.outcome, FolderReadCheck::Outcome::kUnknown) << check.error;
  const FolderReadCheck missing = CheckLocalServiceRead(folder + L"\\not-there");
  EXPECT_EQ(missing.outcome, FolderReadCheck::Outcome::kUnknown);
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
