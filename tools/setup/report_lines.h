// quorvia-setup's lines for the console, and the words they share: how
// long a helper may run, why the probe could not say, that a command needs
// an administrator. Called from the tool's one thread.
#pragma once

#include <windows.h>

#include <string>

#include "tools/setup/camera_install.h"

// Prints one line.
void Say(const std::wstring& line);

// "60 s".
std::wstring Seconds(DWORD seconds);

// True when the process may change the machine's registrations; otherwise
// says how to run it as administrator.
bool RequireAdministrator(const wchar_t* action);

// Why the probe gave no answer on the device list.
std::wstring ProbeFault(const CameraArchitecture& arch, const DeviceListCheck& check);

// A probe that ran but failed says why in its exit code: " (probe.exe
// exited with code N)", or nothing.
std::wstring ProbeExitNote(const DeviceListCheck& check);
