// What `regsvr32 /i:"..."` asks DllInstall to register: how many cameras,
// and each one's name and "camera off" picture. The command line is a list
// of key=value pairs separated by semicolons, keys in any case:
//   cameras=N        cameras 1 to N are registered (1 to 8; 1 when absent)
//   nameK=TEXT       camera K's friendly name ("name" alone: camera 1)
//   picture=PATH     the PNG every camera shows while no producer runs
//   pictureK=PATH    camera K's own picture, over `picture`
// e.g. cameras=3;name2=Studio Cam;picture=C:\p.png;picture3=C:\q.png
// Names and paths cannot hold a semicolon; spaces around keys and values
// are dropped. Threads: any; nothing is shared.
#pragma once

#include <optional>
#include <string>

#include "exchange/camera_identity.h"

inline constexpr size_t kLongestCameraName = 127;

struct InstallOptions {
  int cameras = 1;
  std::wstring names[kLastCamera];     // empty: the camera's default name
  std::wstring pictures[kLastCamera];  // empty: the built-in notice
};

// Nothing when the line holds an unknown key, a pair without "=", a camera
// count outside 1 to 8, a name or picture for a camera beyond the count, a
// name that is empty, too long or holds control characters, or an empty
// picture path. Null or empty: camera 1 alone.
std::optional<InstallOptions> ParseInstallOptions(const wchar_t* commandLine);
