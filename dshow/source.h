// A source filter: owns the state lock that it and its pins share, and the
// array of its output pins, which register themselves as they are built.
#pragma once

#include <vector>

#include "dshow/base_filter.h"

namespace dshow {

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(const wchar_t* objectName, IUnknown* outer, REFCLSID clsid);
  // Deletes the pins, last first.
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int index) override;

  HRESULT AddPin(CSourceStream* pin);
  void RemovePin(CSourceStream* pin);

 protected:
  CCritSec stateLockObject;

 private:
  std::vector<CSourceStream*> pins_;
};

}  // namespace dshow
