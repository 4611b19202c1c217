// The capture source filter of camera k ("Quorvia Camera" for camera 1):
// a CSource with exactly one output pin, which reads that camera's frame
// region and hands out its stream-configuration and pin-category
// interfaces to clients that ask the filter for them. Filters of several
// cameras live side by side in one process.
#pragma once

#include "dshow/source.h"
#include "exchange/camera_identity.h"

// Camera 1's class: {8E14549A-DB61-4309-AAA1-3578E927E933}
extern const CLSID CLSID_VCam;
extern const wchar_t kCameraName[];

class CVCam : public dshow::CSource {
 public:
  // For the factory template: the new filter as its non-delegating unknown,
  // with a count of 0; null when memory runs out (nothing is left behind).
  // Camera 1's, and camera `number`'s (1 to 8).
  static dshow::CUnknown* CALLBACK CreateInstance(IUnknown* outer, HRESULT* result);
  static dshow::CUnknown* CreateCamera(int number, IUnknown* outer, HRESULT* result);

  const CameraIdentity& camera() const { return camera_; }

  // The query of IBaseFilter, IMediaFilter, IPersist and IAMovieSetup.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
  // IMediaFilter: a live source has nothing to cue while paused.
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* result) override;

 private:
  CVCam(const CameraIdentity& camera, IUnknown* outer, HRESULT* result);
  ~CVCam() override;

  const CameraIdentity& camera_;
};
