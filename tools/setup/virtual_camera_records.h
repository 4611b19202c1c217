// Setup's record of the Media Foundation cameras it made, in
// HKLM\Software\Quorvia Camera (64-bit view): camera 1's symbolic link in
// "MediaFoundationCamera", as it always was, camera k's in
// "MediaFoundationCameraK", and beside each the name the camera was made
// with ("...Name"), which opens it again. The key goes once no camera is
// recorded.
//
// Threads: the tool's one thread.
#pragma once

#include <string>

// Camera `camera`'s recorded link and name; empty when none is recorded.
std::wstring RecordedLink(int camera);
std::wstring RecordedName(int camera);
// True when recorded.
bool RecordCamera(int camera, const std::wstring& link, const std::wstring& name);
// True when no record of the camera is left.
bool ForgetCamera(int camera);
