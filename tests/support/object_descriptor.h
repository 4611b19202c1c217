// For tests of who may do what with the camera's named objects: a named
// section, mutex or event made with a descriptor written as SDDL or opened
// with chosen rights, and an object's descriptor read back with
// GetSecurityInfo (its owner, its text, whether its DACL is protected, each
// allowed SID's rights, and how many entries are anything but "allowed").
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <string>

#include "win32/local_memory.h"
#include "win32/unique_handle.h"

namespace test_support {

enum class Kind { Section, Mutex, Event };

inline win32::UniqueHandle OpenNamed(Kind kind, const wchar_t* name, DWORD access) {
  switch (kind) {
    case Kind::Section: return win32::UniqueHandle(OpenFileMappingW(access, FALSE, name));
    case Kind::Mutex: return win32::UniqueHandle(OpenMutexW(access, FALSE, name));
    case Kind::Event: return win32::UniqueHandle(OpenEventW(access, FALSE, name));
  }
  return {};
}

// A 4 KB section, a mutex or a manual-reset event under `name` with the
// descriptor `sddl` describes; null when either cannot be made.
inline win32::UniqueHandle MakeNamed(Kind kind, const wchar_t* name, const std::wstring& sddl) {
  win32::LocalMemory descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.Put(), nullptr)) {
    return {};
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  switch (kind) {
    case Kind::Section:
      return win32::UniqueHandle(CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 4096, name));
    case Kind::Mutex: return win32::UniqueHandle(CreateMutexW(&attributes, FALSE, name));
    case Kind::Event: return win32::UniqueHandle(CreateEventW(&attributes, TRUE, FALSE, name));
  }
  return {};
}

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
