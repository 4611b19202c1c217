// IEnumPins over a filter's pins. Holds a reference on the filter, so the
// pins it hands out stay valid while it lives.
#pragma once

#include <strmif.h>

#include "dshow/com_ptr.h"
#include "dshow/enumerator_object.h"

namespace dshow {

class CBaseFilter;

class CEnumPins final : public EnumeratorObject<IEnumPins> {
 public:
  // Null when memory runs out; otherwise one reference for the caller.
  static CEnumPins* Create(CBaseFilter* filter, int position);

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** result) override;

 private:
  CEnumPins(CBaseFilter* filter, int position);
  ~CEnumPins() override = default;

  CBaseFilter* const filter_;
  ComPtr<IBaseFilter> filterReference_;
  volatile LONG position_;
};

}  // namespace dshow
