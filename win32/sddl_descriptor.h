// Security descriptors written as SDDL for the objects this process
// creates, with this process's user in them: the text of the user's SID,
// and the descriptor made from a finished text.
//
// Threads: any.
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "win32/local_memory.h"
#include "win32/process_account.h"

namespace win32 {

// This process's user as SDDL writes a SID ("S-1-5-21-..."); empty when
// the token cannot be read.
inline std::wstring ProcessUserSidText() {
  const ProcessAccount account;
  LocalMemory text;
  if (!account.ok() || !ConvertSidToStringSidW(account.user(), reinterpret_cast<LPWSTR*>(text.Put()))) return {};
  return static_cast<const wchar_t*>(text.get());
}

// The descriptor `sddl` describes, in `descriptor`; false (and nothing
// there) when it describes none.
inline bool DescriptorFromSddl(const std::wstring& sddl, LocalMemory& descriptor) {
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.Put(), nullptr)) {
    return true;
  }
  descriptor.reset();
  return false;
}

// True when `object`'s owner is this process's account (its user, or the
// owner its token gives what it creates). Needs READ_CONTROL on the handle.
inline bool OwnedByThisAccount(HANDLE object, const ProcessAccount& account) {
  PSID owner = nullptr;
  LocalMemory security;
  return GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                         reinterpret_cast<PSECURITY_DESCRIPTOR*>(security.Put())) == ERROR_SUCCESS &&
         account.Owns(owner);
}

}  // namespace win32
