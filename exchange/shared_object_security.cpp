/*
 * Writes the process user's SID into SDDL text, builds a descriptor from it and hands that out
 * inside a SECURITY_ATTRIBUTES. The two getters differ only in the mask they give interactive
 * users. Each builds its object on the first call, so a failed build stays null for every later
 * call too.
 */
#include "exchange/shared_object_security.h"

#include <cwchar>
#include <string>

#include "win32/sddl_descriptor.h"

namespace {

class BuiltAttributes {
 public:
  // `interactiveAccess`: what interactive users get besides (0: nothing).
  explicit BuiltAttributes(DWORD interactiveAccess) {
    const std::wstring user = win32::ProcessUserSidText();
    if (user.empty()) return;
    win32::DescriptorFromSddl(CameraObjectSddl(user, interactiveAccess), descriptor_);
    attributes_.lpSecurityDescriptor = descriptor_.get();
  }
  SECURITY_ATTRIBUTES* get() { return descriptor_.get() != nullptr ? &attributes_ : nullptr; }

 private:
  win32::LocalMemory descriptor_;
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

}  // namespace

std::wstring CameraObjectSddl(const std::wstring& creator, DWORD interactiveAccess) {
  wchar_t interactive[32] = L"";
  if (interactiveAccess != 0) {
    // The capture mutex's mask comes out as (A;;0x100001;;;IU); even eight hex digits make only 20
    // characters, well within the 32.
    std::swprintf(interactive, sizeof interactive / sizeof interactive[0], L"(A;;0x%lx;;;IU)",
                  static_cast<unsigned long>(interactiveAccess));
  }
  return L"D:P(A;;GA;;;" + creator + L")(A;;GA;;;SY)(A;;GA;;;BA)" + interactive;
}

SECURITY_ATTRIBUTES* CameraObjectAttributes() {
  static BuiltAttributes* const built = new BuiltAttributes(0);
  return built->get();
}

SECURITY_ATTRIBUTES* CaptureMutexAttributes() {
  static BuiltAttributes* const built = new BuiltAttributes(kSharedMutexAccess);
  return built->get();
}
