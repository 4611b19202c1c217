// An output pin that delivers media samples to a downstream IMemInputPin
// through an allocator agreed at connection.
#pragma once

#include "dshow/base_pin.h"

namespace dshow {

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                 const wchar_t* pinName);

  // Sizes the allocator's buffers for the current media type.
  virtual HRESULT DecideBufferSize(IMemAllocator* memAllocator, ALLOCATOR_PROPERTIES* request) = 0;
  // The downstream allocator when it offers one, else a memory allocator.
  virtual HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** allocator);
  virtual HRESULT InitAllocator(IMemAllocator** allocator);

  HRESULT CheckConnect(IPin* peer) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* peer) override;
  // Commit and decommit the allocator.
  HRESULT Active() override;
  HRESULT Inactive() override;

  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                    DWORD flags);
  virtual HRESULT Deliver(IMediaSample* sample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // IPin: an output pin receives no stream control from upstream.
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }

 protected:
  ComPtr<IMemInputPin> inputPin;
  ComPtr<IMemAllocator> allocator;
};

}  // namespace dshow
