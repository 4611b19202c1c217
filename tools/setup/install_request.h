// What `quorvia-setup install` was asked for: how many cameras, and each
// one's name and picture.
//   install [--cameras N] [--name K=NAME]... [--picture PATH | --picture K=PATH]...
// Options in any case. One thread.
#pragma once

#include <string>

#include "exchange/camera_identity.h"

struct InstallRequest {
  int cameras = 1;
  std::wstring names[kLastCamera];     // empty: the camera's default name
  std::wstring pictures[kLastCamera];  // whole paths; empty: the built-in notice
  // False when only `install` was given: camera 1, registered as it
  // always has been (regsvr32 alone).
  bool any = false;
};

// True when a command-line word is `word` in any case, as Windows tools
// take their commands and options.
bool SameWord(const std::wstring& argument, const wchar_t* word);

// Reads argv[first..argc); on a fault, `error` says what is wrong and the
// result is false. Names may not hold ; or " (they go into regsvr32's
// command line) nor control characters; a picture is made a whole path
// (clients open it from their own folders) and must be a PNG the camera
// can show, at most 4096 x 4096.
bool ParseInstallRequest(int argc, wchar_t** argv, int first, InstallRequest& request, std::wstring& error);

// DllInstall's command line for the request's cameras and names (pictures
// are written by the tool itself, never passed to another program).
std::wstring InstallCommandLine(const InstallRequest& request);
