// Whether camera K is installed where this application's apps look for it:
// its COM class with its server, and its entry in the video input device
// category, as DirectShow's device enumerator lists it, in the registry
// view of the application's own architecture. A camera that setup's
// uninstall removed (or never installed) is fed in vain: no app lists it.
//
// Threads: any.
#pragma once

#include <string>

namespace producer_app {

bool CameraIsInstalled(int camera);

// The status line's words for a camera that is not installed, and how to
// install it.
std::wstring NotInstalledText(int camera);

}  // namespace producer_app
