// What an install starts from: the cameras already registered (so that an
// install without options, from a moved folder, registers every one of them
// again from here), and the registry as it was (so that a failed install
// puts it back).
//
// Threads: the tool's one thread.
#pragma once

#include "tools/setup/camera_install.h"
#include "tools/setup/install_request.h"
#include "tools/setup/registry_snapshot.h"

// The request that registers again every camera registered in any of the
// architectures, with the names they carry and the pictures they show
// (a copy install kept in another folder is taken from `root`'s, where the
// moved folder brought it; a picture that can no longer be shown is left
// out, and named in `dropped`). A plain request (camera 1 alone, by
// default) when that is all there is.
InstallRequest RegisteredRequest(const std::wstring& root, const CameraArchitecture* archs, int count,
                                 std::wstring& dropped);

// Takes, in each architecture's view, every key install may change: the
// cameras', the Media Foundation source's class and setup's own record.
bool TakeRegistration(RegistrySnapshot& snapshot, const CameraArchitecture* archs, int count);
