/*
 * Connects an output pin to a downstream IMemInputPin and passes samples through the allocator the
 * two agree on. CheckConnect obtains inputPin, CompleteConnect needs it to choose the allocator,
 * and BreakConnect drops both. Active and Inactive commit and decommit that allocator around
 * streaming. Samples travel through inputPin, while end of stream, flushes and new segments go to
 * the connected pin itself.
 */
#include "dshow/output_pin.h"

#include <uuids.h>

namespace dshow {

CBaseOutputPin::CBaseOutputPin(const wchar_t* objectName, CBaseFilter* owner, CCritSec* objectLock,
                               HRESULT* result, const wchar_t* pinName)
    : CBasePin(objectName, owner, objectLock, result, pinName, PINDIR_OUTPUT) {}

HRESULT CBaseOutputPin::CheckConnect(IPin* peer) {
  HRESULT result = CBasePin::CheckConnect(peer);
  if (FAILED(result)) return result;
  // The interface is kept, not merely tested for, because CompleteConnect hands it to
  // DecideAllocator.
  if (FAILED(peer->QueryInterface(IID_IMemInputPin, inputPin.PutVoid()))) return VFW_E_NO_TRANSPORT;
  return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (allocator) {
    // Decommitting makes a GetBuffer call that is waiting return, so no thread stays blocked on an
    // allocator the pin is letting go.
    allocator->Decommit();
    allocator.Reset();
  }
  inputPin.Reset();
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(inputPin.Get(), allocator.Put()); }

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** result) {
  *result = nullptr;
  ALLOCATOR_PROPERTIES request = {};
  // The result is not needed: if the pin fills in nothing, the request stays zero and only the
  // alignment is raised to 1.
  input->GetAllocatorRequirements(&request);
  if (request.cbAlign == 0) request.cbAlign = 1;

  // The downstream pin's allocator when it offers one we can size, else ours.
  auto sizeAndNotify = [&](IMemAllocator* candidate) {
    HRESULT hr = DecideBufferSize(candidate, &request);
    // FALSE tells the input pin that the samples will not be read-only.
    return SUCCEEDED(hr) ? input->NotifyAllocator(candidate, FALSE) : hr;
  };
  ComPtr<IMemAllocator> candidate;
  HRESULT hr = input->GetAllocator(candidate.Put());
  if (SUCCEEDED(hr)) hr = sizeAndNotify(candidate.Get());
  // Also reached when the peer offered an allocator but sizing it or announcing it failed. Put()
  // releases that candidate before the replacement is stored. Both attempts share the request, so
  // the second sees whatever the first DecideBufferSize changed in it.
  if (FAILED(hr)) {
    hr = InitAllocator(candidate.Put());
    if (SUCCEEDED(hr)) hr = sizeAndNotify(candidate.Get());
  }
  // The caller's pointer is still null here, and candidate releases its own reference.
  if (FAILED(hr)) return hr;
  *result = candidate.Detach();
  return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** result) {
  return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(result));
}

HRESULT CBaseOutputPin::Active() {
  if (!allocator) return VFW_E_NO_ALLOCATOR;
  return allocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  if (!allocator) return VFW_E_NO_ALLOCATOR;
  return allocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                          REFERENCE_TIME* stop, DWORD flags) {
  if (!allocator) return VFW_E_NO_ALLOCATOR;
  return allocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (!inputPin) return VFW_E_NOT_CONNECTED;
  return inputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!connected) return VFW_E_NOT_CONNECTED;
  return connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (!connected) return VFW_E_NOT_CONNECTED;
  return connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (!connected) return VFW_E_NOT_CONNECTED;
  return connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!connected) return VFW_E_NOT_CONNECTED;
  return connected->NewSegment(start, stop, rate);
}

}  // namespace dshow
