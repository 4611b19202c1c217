// Self-registration: the COM server keys of CLSID_VCam and the filter
// mapper's entry in the video input device category.
#pragma once

#include <windows.h>

// TRUE writes the server keys, then the category entry; FALSE removes the
// category entry, then (only if that worked) the server keys. Runs on the
// caller's thread and keeps nothing.
HRESULT RegisterCameraFilter(BOOL registering);
