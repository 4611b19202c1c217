// IEnumMediaTypes over a pin's GetMediaType by position. Holds a reference
// on the pin (and so on its filter) while it lives.
#pragma once

#include <strmif.h>

#include "dshow/com_ptr.h"
#include "dshow/enumerator_object.h"

namespace dshow {

class CBasePin;

class CEnumMediaTypes final : public EnumeratorObject<IEnumMediaTypes> {
 public:
  // Null when memory runs out; otherwise one reference for the caller.
  static CEnumMediaTypes* Create(CBasePin* pin, int position);

  // Each type handed out is a task-allocated copy that the caller deletes.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** result) override;

 private:
  CEnumMediaTypes(CBasePin* pin, int position);
  ~CEnumMediaTypes() override = default;

  CBasePin* const pin_;
  ComPtr<IPin> pinReference_;
  volatile LONG position_;
};

}  // namespace dshow
