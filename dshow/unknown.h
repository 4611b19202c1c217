// The object root of the layer: reference counting, the non-delegating
// unknown that aggregation needs, and the module-wide count of live objects
// that decides when the DLL may unload.
//
// Threads: counts change with interlocked operations from any thread.
#pragma once

#include <unknwn.h>

namespace dshow {

// The inner unknown of an aggregatable object: its slots mirror IUnknown's,
// so a pointer to it can be handed out as the object's IUnknown.
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** result) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  // A null outer unknown makes the object its own owner.
  CUnknown(const wchar_t* objectName, IUnknown* outer);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** result) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // Where the object's interfaces send their IUnknown calls.
  IUnknown* GetOwner() const { return owner_; }
  const wchar_t* ObjectName() const { return objectName_; }

 protected:
  volatile LONG referenceCount = 0;

 private:
  IUnknown* const owner_;  // uncounted: the owner outlives the object
  const wchar_t* const objectName_;
};

// Fills result with the interface and adds a reference through it.
HRESULT GetInterface(IUnknown* unknown, void** result);

// Filters, pins and class factories alive in this module.
LONG LiveObjectCount();

}  // namespace dshow

// Gives a class its interfaces' IUnknown methods, forwarded to the owner.
#define DSHOW_DELEGATING_IUNKNOWN                                           \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override { \
    return GetOwner()->QueryInterface(iid, result);                         \
  }                                                                         \
  ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); } \
  ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }
