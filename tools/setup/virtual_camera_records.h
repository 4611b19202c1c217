// Setup's record of the Media Foundation cameras it made, in
// HKLM\Software\Quorvia Camera (64-bit view): camera 1's symbolic link in
// "MediaFoundationCamera", as it always was, camera k's in
// "MediaFoundationCameraK", and beside each the name the camera was made
// with ("...Name"), which opens it again. A camera a failed install made
// and could not remove again is recorded beside them, as left behind
// ("MediaFoundationCameraLeftBehind", "MediaFoundationCameraKLeftBehind",
// each with its "...Name"), so that status shows it and uninstall removes
// it. The key goes once no camera is recorded.
//
// Threads: the tool's one thread.
#pragma once

#include <string>

// Which of camera k's records: the camera install made for it, or one a
// failed install left behind.
enum class CameraRecord { kInstalled, kLeftBehind };

// Camera `camera`'s recorded link and name; empty when none is recorded.
std::wstring RecordedLink(int camera, CameraRecord record = CameraRecord::kInstalled);
std::wstring RecordedName(int camera, CameraRecord record = CameraRecord::kInstalled);
// True when recorded.
bool RecordCamera(int camera, const std::wstring& link, const std::wstring& name,
                  CameraRecord record = CameraRecord::kInstalled);
// True when no such record of the camera is left.
bool ForgetCamera(int camera, CameraRecord record = CameraRecord::kInstalled);
