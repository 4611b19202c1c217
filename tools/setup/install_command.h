// `quorvia-setup install`: every architecture's cameras, the owners'
// pictures, the Media Foundation camera and the Start menu shortcut, all or
// nothing: a run that fails puts back the registry and the pictures as it
// found them, and says what failed. Called from the tool's one thread.
#pragma once

#include <string>

#include "tools/setup/camera_install.h"
#include "tools/setup/install_request.h"

// `root` is the tool's folder, with a trailing "\"; the exit code.
int Install(const std::wstring& root, const CameraArchitecture* archs, int count, InstallRequest request);
