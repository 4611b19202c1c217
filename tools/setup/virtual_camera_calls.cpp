/*
 * Wraps Windows' virtual camera function for setup's steps: finding it, opening a camera, starting
 * or removing it, and wording a failure. OpenedCamera holds one camera for the length of a scope
 * and keeps the result of opening it, which Start and Remove return unchanged if it was a failure.
 * RemoveNamedCamera does a whole removal and reports which call it had reached, and CallFailure
 * turns that name and the HRESULT into advice. The function pointer from FindCreateVirtualCamera
 * has to be checked for null before it is used here.
 */
#include "tools/setup/virtual_camera_calls.h"

#include <mferror.h>

#include "exchange/camera_identity.h"
#include "tools/setup/error_text.h"

const wchar_t kRemovalWarning[] =
    L"   an app that had it open loses it (Windows ends its stream with MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED)";

CreateVirtualCameraFunction FindCreateVirtualCamera() {
  // Searches System32 only, so a DLL of the same name beside setup is not loaded. The library is
  // not freed, because the returned pointer is valid only while it stays loaded.
  HMODULE library = LoadLibraryExW(L"mfsensorgroup.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<CreateVirtualCameraFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "MFCreateVirtualCamera")));
}

std::wstring CameraLinePrefix(int camera) {
  return camera == 1 ? L"Media Foundation camera: " : L"Media Foundation camera " + std::to_wstring(camera) + L": ";
}

std::wstring CameraSourceId(int camera) {
  // StringFromGUID2 writes 38 characters, 36 for the digits and hyphens and 2 for the braces, and
  // the terminator makes 39.
  wchar_t text[39] = {};
  StringFromGUID2(CameraIdentityOf(camera).sourceClsid, text, 39);
  return text;
}

namespace {

// The symbolic link the camera's attributes hold; empty when none.
std::wstring LinkOf(VirtualCamera* camera) {
  wchar_t* text = nullptr;
  UINT32 length = 0;
  if (FAILED(camera->GetAllocatedString(kSymbolicLinkAttribute, &text, &length))) return {};
  std::wstring link(text, length);
  CoTaskMemFree(text);
  return link;
}

}  // namespace

// The initialiser of opened_ already writes into camera_, so camera_ has to be declared before
// opened_ in the class; members are constructed in that order.
OpenedCamera::OpenedCamera(CreateVirtualCameraFunction create, int camera, const std::wstring& name)
    : opened_(create(kSoftwareCameraSource, kLifetimeSystem, kAccessAllUsers, name.c_str(),
                     CameraSourceId(camera).c_str(), &kCategoryVideoCamera, 1, camera_.Put())) {
  // Read before any Start, so a link found here was on the camera when it was opened and does not
  // come from this object starting it.
  if (SUCCEEDED(opened_) && camera_) existingLink_ = LinkOf(camera_.Get());
  // A success without an object becomes an error, so that Start and Remove need to test only
  // opened_ before using the pointer.
  if (SUCCEEDED(opened_) && !camera_) opened_ = E_POINTER;
}

OpenedCamera::~OpenedCamera() {
  // Runs however the scope ends, also after a failed Start or Remove. It does not call Remove, so
  // letting go of the object is not a request to delete the camera.
  if (camera_) camera_->Shutdown();
}

HRESULT OpenedCamera::Start(std::wstring& link) {
  if (FAILED(opened_)) return opened_;
  const HRESULT started = camera_->Start(nullptr);
  if (FAILED(started)) return started;
  link = LinkOf(camera_.Get());
  // A camera that started but carries no link is reported as a failure, although it has been
  // started by then.
  return link.empty() ? MF_E_ATTRIBUTENOTFOUND : S_OK;
}

HRESULT OpenedCamera::Remove() { return FAILED(opened_) ? opened_ : camera_->Remove(); }

HRESULT RemoveNamedCamera(CreateVirtualCameraFunction create, int camera, const std::wstring& name,
                          const wchar_t*& call) {
  OpenedCamera opened(create, camera, name);
  // Set before each step's result is returned, so on failure it names the call that failed; after
  // a success it reads "Remove".
  call = L"MFCreateVirtualCamera";
  if (FAILED(opened.opened())) return opened.opened();
  call = L"Remove";
  return opened.Remove();
}

std::wstring CallFailure(int camera, const wchar_t* call, HRESULT result) {
  std::wstring line = CameraLinePrefix(camera) + call + L" failed with " + HresultText(result);
  if (result != E_ACCESSDENIED) return line;
  // Access denied means something different for each call, so the advice depends on the name's
  // exact text: a caller has to pass "Remove" or "MFCreateVirtualCamera" as spelled here, and any
  // other name gets the privacy settings advice.
  const std::wstring which = call;
  if (which == L"Remove") {
    // Remove's own meaning: a camera of the whole system that this account may not remove.
    return line + L" (access denied): the camera is one for all users, and this account may not remove it. Run "
                  L"quorvia-setup again from a command prompt run as administrator";
  }
  if (which == L"MFCreateVirtualCamera") {
    return line + L" (access denied): a camera for all users takes an administrator. Run quorvia-setup again "
                  L"from a command prompt run as administrator";
  }
  return line + L" (access denied): Windows' camera privacy settings may keep apps from cameras. Open Settings > "
                L"Privacy & security > Camera (start ms-settings:privacy-webcam), turn on \"Camera access\" and \"Let "
                L"desktop apps access your camera\", then run quorvia-setup install again";
}
