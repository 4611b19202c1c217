// A test's own COM object that lives on the test's stack, for the few
// places where no real part can be had: AddRef and Release keep a real
// count (starting at 1, the test's own reference) and never delete, so a
// test can check that the code under test gave back every reference it
// took: References() back to 1 once that code is done with the object.
// Derive from StackComObject<IOne, ITwo...> and write QueryInterface (with
// Hand, which counts what it hands out) and the interfaces' own methods;
// one AddRef and Release serve them all.
//
// Threads: any; the count is interlocked.
#pragma once

#include <windows.h>

template <typename... Interfaces>
class StackComObject : public Interfaces... {
 public:
  StackComObject() = default;
  StackComObject(const StackComObject&) = delete;
  StackComObject& operator=(const StackComObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(InterlockedDecrement(&references_)); }

  // The test's own reference and every one handed out and not given back;
  // less than 1 when the code under test released more than it took.
  long References() const { return InterlockedCompareExchange(&references_, 0, 0); }

 protected:
  ~StackComObject() = default;

  // What QueryInterface answers for an interface it has: `as`, counted.
  HRESULT Hand(void* as, void** result) {
    *result = as;
    AddRef();
    return S_OK;
  }

 private:
  mutable LONG references_ = 1;
};
