// The "camera off" picture a camera's owner chose at registration: a path
// in the camera's COM class key (HKCR\CLSID\{class}, value "Picture"), read
// when a stream of that camera starts (not when the filter is made: clients
// make one for every device list). The path only ever names a file to read.
//
// Threads: the streaming threads of starting streams; the cache is locked.
#pragma once

#include <memory>
#include <string>

#include "exchange/camera_identity.h"
#include "stream/placeholder_frame.h"

// The value under the camera's class key that holds the picture's path.
inline constexpr wchar_t kPictureValueName[] = L"Picture";

// The path registered for the camera; empty when there is none.
std::wstring RegisteredPicturePath(const CameraIdentity& camera);

// The owner's picture for the camera, decoded; null when none is
// registered or the file cannot be used, and the built-in notice shows.
// A file decoded once is kept while its path, size and time stay the same,
// so a client that makes many filters decodes it once.
std::shared_ptr<const PlaceholderFrame> OwnerPicture(const CameraIdentity& camera);
