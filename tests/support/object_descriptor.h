// A kernel object's security descriptor read back with GetSecurityInfo, for
// tests of who may do what with the camera's named objects: its owner, its
// text, whether its DACL is protected, each allowed SID's rights, and how
// many entries are anything but "allowed".
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <string>

#include "win32/local_memory.h"

namespace test_support {

inline std::wstring SidString(PSID sid) {
  win32::LocalMemory text;
  if (sid == nullptr || !ConvertSidToStringSidW(sid, reinterpret_cast<LPWSTR*>(text.Put()))) return L"?";
  return static_cast<const wchar_t*>(text.get());
}

struct ObjectDescriptor {
  bool read = false;  // false: the descriptor could not be read
  std::wstring owner;
  std::wstring sddl;
  bool protectedDacl = false;
  std::map<std::wstring, DWORD> allowed;
  int otherAces = 0;
};

// `object` needs READ_CONTROL.
inline ObjectDescriptor ReadObjectDescriptor(HANDLE object) {
  ObjectDescriptor back;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  win32::LocalMemory security;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, security.Put()) != ERROR_SUCCESS ||
      dacl == nullptr) {
    return back;
  }
  back.read = true;
  back.owner = SidString(owner);
  win32::LocalMemory text;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(security.get(), SDDL_REVISION_1,
                                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                           reinterpret_cast<LPWSTR*>(text.Put()), nullptr)) {
    back.sddl = static_cast<const wchar_t*>(text.get());
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(security.get(), &control, &revision);
  back.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    if (!GetAce(dacl, index, &ace)) continue;
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      ++back.otherAces;
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    back.allowed[SidString(&allowed->SidStart)] |= allowed->Mask;
  }
  return back;
}

}  // namespace test_support
