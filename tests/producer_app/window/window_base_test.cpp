// The application's windows from their creation to their end, as Windows
// sees them: every message, WM_NCDESTROY too, reaches the default
// procedure with the window's real handle, and after WM_NCDESTROY the
// window points at no object (a late message cannot reach one that is
// gone). A window that cannot be made leaves nothing behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "producer_app/app_model.h"
#include "producer_app/window/camera_claim.h"
#include "producer_app/window/main_window.h"
#include "producer_app/window/preview_view.h"
#include "producer_app/window/window_base.h"

namespace producer_window {
namespace {

// What a thread hook saw of WM_NCDESTROY: the window's user data right
// after its procedure returned.
struct EndSeen {
  HWND window = nullptr;
  LONG_PTR userDataAfter = -1;
};
std::vector<EndSeen> g_ends;

LRESULT CALLBACK AfterProcedure(int code, WPARAM wParam, LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && call->message == WM_NCDESTROY) {
    g_ends.push_back({call->hwnd, GetWindowLongPtrW(call->hwnd, GWLP_USERDATA)});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

class HookedThread {
 public:
  HookedThread() : hook_(SetWindowsHookExW(WH_CALLWNDPROCRET, &AfterProcedure, nullptr, GetCurrentThreadId())) {
    g_ends.clear();
  }
  ~HookedThread() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  }
  bool ok() const { return hook_ != nullptr; }
  const EndSeen* EndOf(HWND window) const {
    for (const EndSeen& end : g_ends) {
      if (end.window == window) return &end;
    }
    return nullptr;
  }

 private:
  HHOOK hook_;
};

// A window of the base alone, recording the handles its default handling gets.
class ProbeWindow : public WindowBase {
 public:
  bool Make(HWND parent, bool refuseCreation) {
    refuse_ = refuseCreation;
    WNDCLASSEXW type{};
    return Create(L"QuorviaWindowBaseTestProbe", type, 0, L"probe", parent ? WS_CHILD : WS_OVERLAPPED, 0, 0, 50, 50,
                  parent, nullptr);
  }
  std::vector<UINT> nullHandled;  // messages seen while the object held no handle

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (window() == nullptr) nullHandled.push_back(message);
    if (message == WM_CREATE && refuse_) return -1;
    return Default(message, wParam, lParam);
  }
  bool refuse_ = false;
};

TEST(WindowBase, EndsWithItsOwnHandleAndForgetsTheObject) {
  HookedThread hooks;
  ASSERT_TRUE(hooks.ok());
  ProbeWindow probe;
  ASSERT_TRUE(probe.Make(nullptr, false));
  const HWND window = probe.window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&probe));
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_EQ(probe.window(), nullptr);
  EXPECT_TRUE(probe.nullHandled.empty()) << "message " << probe.nullHandled.front() << " came without the handle";
  const EndSeen* end = hooks.EndOf(window);
  ASSERT_NE(end, nullptr) << "no WM_NCDESTROY seen";
  EXPECT_EQ(end->userDataAfter, 0);
}

TEST(WindowBase, AWindowThatIsRefusedLeavesNothing) {
  ProbeWindow probe;
  EXPECT_FALSE(probe.Make(nullptr, true));
  EXPECT_EQ(probe.window(), nullptr);
}

TEST(WindowBase, TheApplicationsWindowsForgetTheirObjectsAtTheEnd) {
  producer_app::AppSettings settings;
  settings.source.kind = producer_app::SourceKind::Picture;
  settings.source.name = L"C:\\nowhere\\none.png";
  settings.camera = 7;  // a camera no other test claims
  producer_app::AppModel model(settings, producer_app::SettingsStore(L"Software\\Quorvia\\WindowBaseTest"));
  CameraClaim claim;
  ASSERT_TRUE(claim.Claim(settings.camera));
  HookedThread hooks;
  ASSERT_TRUE(hooks.ok());
  HWND main = nullptr, preview = nullptr;
  {
    MainWindow window(model, claim);
    ASSERT_TRUE(window.Create(true));
    main = window.window();
    preview = FindWindowExW(main, nullptr, L"QuorviaProducerPreview", nullptr);
    ASSERT_NE(preview, nullptr);
  }
  for (HWND window : {main, preview}) {
    const EndSeen* end = hooks.EndOf(window);
    ASSERT_NE(end, nullptr) << "no WM_NCDESTROY seen";
    EXPECT_EQ(end->userDataAfter, 0) << (window == main ? "the main window" : "the preview");
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quorvia\\WindowBaseTest");
}

}  // namespace
}  // namespace producer_window
