/*
 * Prints setup's console lines and builds the wording that its commands share. The probe functions
 * only return text, which the caller places in its own line, while RequireAdministrator prints its
 * refusal itself.
 */
#include "tools/setup/report_lines.h"

#include "console/console_text.h"
#include "tools/setup/error_text.h"

void Say(const std::wstring& line) { WriteText(line + L"\n"); }

std::wstring Seconds(DWORD seconds) { return std::to_wstring(seconds) + L" s"; }

bool RequireAdministrator(const wchar_t* action) {
  if (CanWriteMachineClasses()) return true;
  Say(L"Access denied: " + std::wstring(action) +
      L" needs administrator rights. Right-click the command prompt, choose \"Run as administrator\", and run "
      L"quorvia-setup again.");
  return false;
}

std::wstring ProbeFault(const CameraArchitecture& arch, const DeviceListCheck& check) {
  switch (check.outcome) {
    case DeviceListCheck::Outcome::kProbeMissing:
      return arch.Probe() + L" is missing";
    case DeviceListCheck::Outcome::kProbeNotStarted:
      // Here detail is a Win32 error from starting the probe; ProbeExitNote reads the same field
      // as the exit code of a probe that ran.
      return arch.Probe() + L" could not be started (" + Win32ErrorText(check.detail, L"probe.exe") + L")";
    case DeviceListCheck::Outcome::kProbeTimedOut:
      return arch.Probe() + L" did not finish within " + Seconds(ChildTimeoutSeconds()) + L" and was stopped";
    // The remaining outcomes yield an empty string, so a caller can test for a fault by whether
    // there is text.
    default:
      return std::wstring();
  }
}

std::wstring ProbeExitNote(const DeviceListCheck& check) {
  return check.detail != 0 ? L" (probe.exe exited with code " + std::to_wstring(check.detail) + L")"
                           : std::wstring();
}

