// Makes a camera filter in this process the way the class factory does,
// without going through COM's registry.
#pragma once

#include <dshow.h>

#include "dshow/com_ptr.h"
#include "filter/vcam.h"

// The new filter through its IBaseFilter, or null when it could not be
// made. `result` receives what creation reported.
inline dshow::ComPtr<IBaseFilter> CreateCameraFilter(HRESULT* result = nullptr) {
  HRESULT created = S_OK;
  dshow::CUnknown* object = CVCam::CreateInstance(nullptr, &created);
  if (result != nullptr) *result = created;
  dshow::ComPtr<IBaseFilter> filter;
  if (object == nullptr) return filter;
  object->NonDelegatingAddRef();
  object->NonDelegatingQueryInterface(IID_IBaseFilter, filter.PutVoid());
  object->NonDelegatingRelease();
  return filter;
}
