// What status can see of the Media Foundation source's global names from
// outside: a name that holds an object of another kind than the source's
// (an event where its mutex belongs, a mutex where its section belongs),
// which the source refuses, so that every Media Foundation app shows the
// notice. Any process of any user may make such an object first. It only
// opens, never creates: status must not take a name before the source.
//
// Threads: any.
#pragma once

#include <string>

#include "exchange/camera_identity.h"

// The first of the camera's global names held by another kind of object;
// empty when none is.
std::wstring GlobalNameOfOtherKind(const CameraIdentity& camera);
