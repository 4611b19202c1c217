// The capture source filter "Quorvia Camera": a CSource with exactly one
// output pin, which hands out its pin's stream-configuration and
// pin-category interfaces to clients that ask the filter for them.
#pragma once

#include "dshow/source.h"

// {8E14549A-DB61-4309-AAA1-3578E927E933}
extern const CLSID CLSID_VCam;
extern const wchar_t kCameraName[];

class CVCam : public dshow::CSource {
 public:
  // For the factory template: the new filter as its non-delegating unknown,
  // with a count of 0; null when memory runs out (nothing is left behind).
  static dshow::CUnknown* CALLBACK CreateInstance(IUnknown* outer, HRESULT* result);

  // The query of IBaseFilter, IMediaFilter, IPersist and IAMovieSetup.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;

 private:
  CVCam(IUnknown* outer, HRESULT* result);
  ~CVCam() override;
};
