// The COM side of a sample grabber callback that its owner keeps alive for
// as long as the grabber may call it (the owner clears the callback before
// it goes): no reference counting of its own, only SampleCB to write.
#pragma once

#include <dshow.h>
#include <qedit.h>

class GrabberCallback : public ISampleGrabberCB {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (result == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
      *result = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

 protected:
  GrabberCallback() = default;
  ~GrabberCallback() = default;
};
