// The account this process runs as: its user, and the owner its token gives
// the objects it creates (an administrator's token may give them to the
// Administrators group instead of the user).
#pragma once

#include <windows.h>

#include "win32/unique_handle.h"

namespace win32 {

class ProcessAccount {
 public:
  ProcessAccount() {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return;
    const UniqueHandle token(opened);
    DWORD length = 0;
    ok_ = GetTokenInformation(token.get(), TokenUser, user_, sizeof user_, &length) &&
          GetTokenInformation(token.get(), TokenOwner, owner_, sizeof owner_, &length);
  }

  bool ok() const { return ok_; }
  // Null when the token could not be read.
  PSID user() const { return ok_ ? reinterpret_cast<const TOKEN_USER*>(user_)->User.Sid : nullptr; }
  PSID defaultOwner() const { return ok_ ? reinterpret_cast<const TOKEN_OWNER*>(owner_)->Owner : nullptr; }

  // True when `owner` is this account, as its user or as the owner it
  // gives what it creates.
  bool Owns(PSID owner) const {
    return ok_ && owner != nullptr && IsValidSid(owner) && (EqualSid(owner, user()) || EqualSid(owner, defaultOwner()));
  }

 private:
  // A token's user or owner and the SID it points into.
  alignas(void*) BYTE user_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
  alignas(void*) BYTE owner_[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE] = {};
  bool ok_ = false;
};

}  // namespace win32
