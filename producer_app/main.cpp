// quorvia-producer.exe: the "Quorvia Producer" window, where a user picks
// what the camera shows and presses "Start Virtual Camera". Reads the
// settings and the command line, keeps to one instance per camera, and
// runs the window until it exits; exiting leaves "no frame", so clients
// show the notice.
// Threads: the window's thread (COM single-threaded) owns everything; the
// model's sender has a thread of its own.
#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <string>

#include "producer_app/app_model.h"
#include "producer_app/app_names.h"
#include "producer_app/settings/command_line.h"
#include "producer_app/settings/settings_store.h"
#include "producer_app/window/camera_claim.h"
#include "producer_app/window/dpi.h"
#include "producer_app/window/main_window.h"
#include "console/console_text.h"
#include "win32/com_apartment.h"

namespace {

// Exit codes, as --help does not say but scripts may check.
constexpr int kExitBadOptions = 2;
constexpr int kExitOtherInstance = 3;
constexpr int kExitNoWindow = 4;

// A window program has no console of its own: words for the command line
// go to the console it was started from, or to the file or pipe its output
// was sent to, or else (unless `quietWithoutConsole`) into a message box.
void Say(const std::wstring& text, bool problem, bool quietWithoutConsole = false) {
  const HANDLE output = GetStdHandle(problem ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    if (AttachConsole(ATTACH_PARENT_PROCESS) == FALSE) {
      if (!quietWithoutConsole) {
        MessageBoxW(nullptr, text.c_str(), producer_app::kAppName, problem ? MB_ICONWARNING : MB_ICONINFORMATION);
      }
      return;
    }
  }
  WriteText(text, problem);
}

int RunApplication() {
  const producer_app::CommandLine commandLine = producer_app::ParseProcessCommandLine();
  if (commandLine.help) {
    Say(producer_app::CommandLineUsage(), false);
    return 0;
  }
  if (!commandLine.error.empty()) {
    Say(L"quorvia-producer: " + commandLine.error + L"\n" + producer_app::CommandLineUsage(), true);
    return kExitBadOptions;
  }
  producer_window::BecomeDpiAware();
  win32::ComApartment com(COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  const producer_app::SettingsStore store;
  const producer_app::AppSettings settings = producer_app::ApplyCommandLine(store.Load(), commandLine);
  producer_window::CameraClaim claim;
  if (!claim.Claim(settings.camera)) {
    const bool shown = producer_window::ShowInstanceFeeding(settings.camera);
    // A window that came up says so in its status line; no message box then.
    Say(L"quorvia-producer: Quorvia Producer already feeds \"" + producer_app::CameraName(settings.camera) +
            (shown ? L"\"; its window is shown.\n" : L"\".\n"),
        true, shown);
    return kExitOtherInstance;
  }
  producer_app::AppModel model(settings, store);
  producer_window::MainWindow window(model, claim);
  if (!window.Create(commandLine.minimized)) {
    Say(L"quorvia-producer: the window could not be made.\n", true);
    return kExitNoWindow;
  }
  if (commandLine.start) model.Start();
  return window.Run();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    return RunApplication();
  } catch (const std::exception& problem) {
    // Nothing should throw this far; if something does, say what instead of vanishing.
    const std::string what = problem.what();
    Say(L"quorvia-producer stopped: " + std::wstring(what.begin(), what.end()) + L"\n", true);
    return 1;
  }
}
