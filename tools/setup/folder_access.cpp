/*
 * Decides whether LOCAL SERVICE may read and run what a path holds. CheckLocalServiceRead fetches
 * the path's security descriptor, puts it to Authz and, when Authz gives no answer, uses the
 * verdict of a walk over the DACL's ACEs. Both ways test the rights in kFrameServerNeeds against
 * the same SID table, so a change to that table reaches both. Small owner classes free the Authz
 * handles on the early returns too.
 */
#include "tools/setup/folder_access.h"

#include <aclapi.h>
#include <authz.h>
#include <sddl.h>

#include <utility>
#include <vector>

#include "win32/local_memory.h"

namespace {

// The Frame Server's token: LOCAL SERVICE and the groups every service
// account of it holds.
constexpr const wchar_t* kLocalServiceSids[] = {
    L"S-1-5-19",      // LOCAL SERVICE
    L"S-1-1-0",       // Everyone
    L"S-1-5-32-545",  // BUILTIN\Users
    L"S-1-5-6",       // SERVICE
    L"S-1-2-0",       // LOCAL
    L"S-1-5-11",      // Authenticated Users
    L"S-1-5-15",      // This Organization
};

constexpr size_t kAccountSidCount = sizeof kLocalServiceSids / sizeof kLocalServiceSids[0];

// The SIDs above, converted once per call; the account's own comes first.
class AccountSids {
 public:
  // A SID that does not convert clears complete_. AuthzLetsLocalServiceRead then gives no answer,
  // while Holds passes over null entries.
  AccountSids() {
    for (size_t i = 0; i < kAccountSidCount; ++i) {
      if (!ConvertStringSidToSidW(kLocalServiceSids[i], sids_[i].Put())) complete_ = false;
    }
  }
  bool complete() const { return complete_; }
  PSID operator[](size_t i) const { return sids_[i].get(); }
  bool Holds(PSID sid) const {
    for (const win32::LocalMemory& held : sids_) {
      if (held.get() != nullptr && EqualSid(held.get(), sid)) return true;
    }
    return false;
  }

 private:
  win32::LocalMemory sids_[kAccountSidCount];
  bool complete_ = true;
};

// ACEs may carry generic bits, which share no bits with kFrameServerNeeds until mapped:
// GENERIC_EXECUTE becomes a mask with FILE_EXECUTE and FILE_READ_ATTRIBUTES, but not
// FILE_READ_DATA.
ACCESS_MASK MappedFileRights(ACCESS_MASK mask) {
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  MapGenericMask(&mask, &mapping);
  return mask;
}

class AuthzResourceManager {
 public:
  AuthzResourceManager() = default;
  ~AuthzResourceManager() {
    if (handle_ != nullptr) AuthzFreeResourceManager(handle_);
  }
  AuthzResourceManager(const AuthzResourceManager&) = delete;
  AuthzResourceManager& operator=(const AuthzResourceManager&) = delete;
  AUTHZ_RESOURCE_MANAGER_HANDLE* Put() { return &handle_; }
  AUTHZ_RESOURCE_MANAGER_HANDLE get() const { return handle_; }

 private:
  AUTHZ_RESOURCE_MANAGER_HANDLE handle_ = nullptr;
};

class AuthzContext {
 public:
  AuthzContext() = default;
  ~AuthzContext() { reset(); }
  AuthzContext(const AuthzContext&) = delete;
  AuthzContext& operator=(const AuthzContext&) = delete;
  // Frees a context already held before its slot is handed out to be overwritten.
  AUTHZ_CLIENT_CONTEXT_HANDLE* Put() {
    reset();
    return &handle_;
  }
  AUTHZ_CLIENT_CONTEXT_HANDLE get() const { return handle_; }

 private:
  void reset() {
    if (AUTHZ_CLIENT_CONTEXT_HANDLE old = std::exchange(handle_, nullptr)) AuthzFreeContext(old);
  }
  AUTHZ_CLIENT_CONTEXT_HANDLE handle_ = nullptr;
};

}  // namespace

// Walks the ACEs in stored order, collecting the needed rights that are granted and denied to the
// account's SIDs. A right enters only one of the two masks, and one that no ACE mentions counts as
// not granted.
bool DaclLetsLocalServiceRead(const ACL* dacl) {
  // A null DACL lets everyone in, but an empty one lets nobody in: the loop finds no ACE and
  // granted stays 0.
  if (dacl == nullptr) return true;
  const AccountSids account;
  ACCESS_MASK granted = 0;
  ACCESS_MASK denied = 0;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), index, &ace)) return false;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    // Allowed and denied ACEs share their layout: header, mask, SID.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
    const ACCESS_ALLOWED_ACE* entry = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (!account.Holds(const_cast<DWORD*>(&entry->SidStart))) continue;
    // The first ACE that speaks of a right decides it.
    const ACCESS_MASK rights = MappedFileRights(entry->Mask) & kFrameServerNeeds & ~(granted | denied);
    // If Users are first allowed FILE_READ_DATA and Everyone is then denied FILE_READ_DATA and
    // FILE_EXECUTE, only FILE_EXECUTE is added to denied; the read stays granted, and the answer
    // is still false.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      denied |= rights;
    } else {
      granted |= rights;
    }
  }
  return granted == kFrameServerNeeds;
}

// Builds a context for the bare account, derives a second one with the groups added, and runs the
// access check on that. A failed step returns nullopt, which means undecided and not refused.
std::optional<bool> AuthzLetsLocalServiceRead(PSECURITY_DESCRIPTOR descriptor, DWORD& error) {
  AuthzResourceManager manager;
  if (!AuthzInitializeResourceManager(AUTHZ_RM_FLAG_NO_AUDIT, nullptr, nullptr, nullptr, nullptr, manager.Put())) {
    error = GetLastError();
    return std::nullopt;
  }
  const AccountSids account;
  if (!account.complete()) {
    error = ERROR_INVALID_SID;
    return std::nullopt;
  }
  // The account alone, then its groups as the Frame Server's token has them.
  AuthzContext alone;
  const LUID noExpiry = {};
  // Skipping the token groups keeps the system from working out memberships itself; the table's
  // groups are added below instead.
  if (!AuthzInitializeContextFromSid(AUTHZ_SKIP_TOKEN_GROUPS, account[0], manager.get(), nullptr,
                                     noExpiry, nullptr, alone.Put())) {
    error = GetLastError();
    return std::nullopt;
  }
  std::vector<SID_AND_ATTRIBUTES> groups;
  // Starts at 1 because entry 0 is the account. The entries point into `account`, which has to
  // outlive the call that reads them.
  for (size_t i = 1; i < kAccountSidCount; ++i) {
    groups.push_back({account[i], SE_GROUP_ENABLED | SE_GROUP_MANDATORY});
  }
  AuthzContext withGroups;
  if (!AuthzAddSidsToContext(alone.get(), groups.data(), DWORD(groups.size()), nullptr, 0, withGroups.Put())) {
    error = GetLastError();
    return std::nullopt;
  }
  AUTHZ_ACCESS_REQUEST request = {};
  request.DesiredAccess = kFrameServerNeeds;
  ACCESS_MASK grantedRights = 0;
  DWORD checkError = ERROR_SUCCESS;
  AUTHZ_ACCESS_REPLY reply = {};
  reply.ResultListLength = 1;
  reply.GrantedAccessMask = &grantedRights;
  reply.Error = &checkError;
  if (!AuthzAccessCheck(0, withGroups.get(), &request, nullptr, descriptor, nullptr, 0, &reply, nullptr)) {
    error = GetLastError();
    return std::nullopt;
  }
  // A call that succeeds may still report a refusal, through checkError, so both that and the
  // granted mask are tested.
  return checkError == ERROR_SUCCESS && (grantedRights & kFrameServerNeeds) == kFrameServerNeeds;
}

FolderReadCheck CheckLocalServiceRead(const std::wstring& path) {
  // Points into the memory `descriptor` owns, so it is not freed separately and must not be used
  // after it.
  PACL dacl = nullptr;
  win32::LocalMemory descriptor;
  const DWORD read =
      GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr,
                            reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Put()));
  if (read != ERROR_SUCCESS) return {FolderReadCheck::Outcome::kUnknown, read};
  DWORD authzError = ERROR_SUCCESS;
  const std::optional<bool> byAuthz = AuthzLetsLocalServiceRead(descriptor.get(), authzError);
  // The argument of value_or is evaluated even when Authz has decided; its result is then dropped.
  const bool mayRead = byAuthz.value_or(DaclLetsLocalServiceRead(dacl));
  return {mayRead ? FolderReadCheck::Outcome::kMayRead : FolderReadCheck::Outcome::kMayNotRead, ERROR_SUCCESS,
          byAuthz.has_value()};
}
