// Whether the Frame Server's account, LOCAL SERVICE, may read and run what
// is in a folder: it loads the camera's DLL from there for every Media
// Foundation app. LOCAL SERVICE reads most folders (C:\Program Files among
// them) only through the groups its token holds, so the decision counts
// those groups as well as the account.
//
// Where the system has the Authz API, Authz decides, with LOCAL SERVICE's
// SID and its groups; where it has none that works (Wine's answers
// ERROR_CALL_NOT_IMPLEMENTED), setup reads the DACL's ACEs itself, in the
// order and with the rules of the system's access check.
//
// Threads: any; nothing is shared.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// What LOCAL SERVICE must be granted: list and read, traverse and run,
// read attributes (icacls' "RX").
inline constexpr ACCESS_MASK kFrameServerNeeds = FILE_READ_DATA | FILE_EXECUTE | FILE_READ_ATTRIBUTES;

// Setup's own reading of a DACL (null: no DACL, everyone may): true when
// LOCAL SERVICE and its groups are granted every right in kFrameServerNeeds
// before any of them is denied. Inherit-only ACEs do not apply.
bool DaclLetsLocalServiceRead(const ACL* dacl);

// Authz's decision on a descriptor (with an owner, a group and a DACL);
// nothing when this system's Authz cannot decide, `error` then says why.
std::optional<bool> AuthzLetsLocalServiceRead(PSECURITY_DESCRIPTOR descriptor, DWORD& error);

struct FolderReadCheck {
  enum class Outcome {
    kMayRead,
    kMayNotRead,
    kUnknown,  // the folder's descriptor could not be read; error says why
  };
  Outcome outcome;
  DWORD error = ERROR_SUCCESS;
  bool byAuthz = false;  // Authz decided, not setup's own reading
};

// The decision for the file or folder at `path`.
FolderReadCheck CheckLocalServiceRead(const std::wstring& path);
