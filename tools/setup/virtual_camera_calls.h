// Setup's calls on one Media Foundation camera (Windows 11): the camera is
// keyed off every parameter MFCreateVirtualCamera takes, its name and
// source class among them, so a camera is opened by the name it was made
// with. An opened camera that already exists carries its symbolic link
// before any Start; one that does not is only configuration until Start
// makes it. And what a failed call means, in the user's words.
//
// Threads: the tool's one thread, inside a COM apartment.
#pragma once

#include <windows.h>

#include <string>

#include "dshow/com_ptr.h"
#include "tools/setup/virtual_camera_interface.h"

// The function, or null before Windows 11. The library stays loaded for
// the tool's short life.
CreateVirtualCameraFunction FindCreateVirtualCamera();

// "Media Foundation camera: " for camera 1, as its lines always read;
// "Media Foundation camera K: " for camera k.
std::wstring CameraLinePrefix(int camera);
// Camera k's source class, "{...}".
std::wstring CameraSourceId(int camera);

// Camera k opened by the name it is (to be) made with; the object's hold
// ends (Shutdown) with this owner, while a system camera outlives it.
class OpenedCamera {
 public:
  OpenedCamera(CreateVirtualCameraFunction create, int camera, const std::wstring& name);
  ~OpenedCamera();
  OpenedCamera(const OpenedCamera&) = delete;
  OpenedCamera& operator=(const OpenedCamera&) = delete;

  // The result of MFCreateVirtualCamera.
  HRESULT opened() const { return opened_; }
  // The link the camera carried when opened: empty when it did not exist.
  const std::wstring& existingLink() const { return existingLink_; }
  // Start, then the link the camera carries; MF_E_ATTRIBUTENOTFOUND when
  // it started without one.
  HRESULT Start(std::wstring& link);
  HRESULT Remove();

 private:
  dshow::ComPtr<VirtualCamera> camera_;
  HRESULT opened_;
  std::wstring existingLink_;
};

// Opens camera k under `name` and removes it; the failing call's result,
// with `call` naming it ("MFCreateVirtualCamera" or "Remove").
HRESULT RemoveNamedCamera(CreateVirtualCameraFunction create, int camera, const std::wstring& name,
                          const wchar_t*& call);

// A failed call, as the user reads it: what E_ACCESSDENIED means from
// that call in particular.
std::wstring CallFailure(int camera, const wchar_t* call, HRESULT result);

// Said after a line that removed a camera: an app streaming from it loses it.
extern const wchar_t kRemovalWarning[];
