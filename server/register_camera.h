// Self-registration of the module's cameras: each one's COM server keys
// under HKCR\CLSID\{class} (with its owner's picture, if any) and its
// filter mapper entry in the video input device category, which carries
// its friendly name and a device path of its own; and the server keys of
// each camera's Media Foundation source class, which goes with its camera.
//
// Threads: the caller's; nothing is kept.
#pragma once

#include <windows.h>

#include "server/install_options.h"

// TRUE registers camera 1 under its default name, as the module always
// has: the server keys, then the category entry, then the source's server
// keys. FALSE removes every camera 1 to 8 and the source's keys (see
// UnregisterAllCameras).
HRESULT RegisterCameraFilter(BOOL registering);

// Registers cameras 1 to options.cameras with their names and pictures,
// then removes the cameras above them, so that exactly the cameras asked
// for are left; and the same for their Media Foundation source classes.
HRESULT RegisterCameras(const InstallOptions& options);

// Removes the category entry and the server keys of every camera 1 to 8,
// whichever half is missing and wherever they point, so that no ghost is
// left in this process's registry view, and every camera's source class.
// S_OK when none is left.
HRESULT UnregisterAllCameras();
