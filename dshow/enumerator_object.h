// The COM plumbing the layer's enumerators share: an interlocked count of
// their own (enumerators are not live objects of the module; they keep
// their filter or pin alive instead) and a query for IUnknown and the one
// enumerator interface.
#pragma once

#include <unknwn.h>

namespace dshow {

template <typename Interface>
class EnumeratorObject : public Interface {
 public:
  EnumeratorObject(const EnumeratorObject&) = delete;
  EnumeratorObject& operator=(const EnumeratorObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (result == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == __uuidof(Interface)) {
      *result = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&referenceCount_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG count = InterlockedDecrement(&referenceCount_);
    if (count == 0) delete this;
    return count;
  }

 protected:
  EnumeratorObject() = default;
  virtual ~EnumeratorObject() = default;

 private:
  volatile LONG referenceCount_ = 1;
};

}  // namespace dshow
