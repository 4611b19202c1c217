// The camera's output pin: it describes the producer's stream, accepts
// exactly its current media type, asks for two buffers of the frame's size,
// and fills every sample with the newest producer frame or the placeholder.
// It also answers stream configuration and the pin category.
//
// Threads: client threads make every COM call; the streaming thread runs
// FillBuffer. The current media type is guarded by the base pin's
// mediaTypeLock, held only to copy or replace it; refreshes of the format
// state are serialised by refreshLock_. Neither is held across the pacing
// sleep, a frame read or a sample copy, and neither is taken while holding
// the other.
#pragma once

#include <dshow.h>

#include "dshow/source_stream.h"
#include "exchange/frame_region_reader.h"

class CVCam;

class CVCamStream : public dshow::CSourceStream, public IAMStreamConfig, public IKsPropertySet {
 public:
  CVCamStream(HRESULT* result, CVCam* parent);
  ~CVCamStream() override;

  // The query of IPin, IQualityControl, IAMStreamConfig and IKsPropertySet;
  // references go to the filter.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }

  // The pin
  HRESULT CheckMediaType(const dshow::CMediaType* type) override;
  HRESULT GetMediaType(int position, dshow::CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* memAllocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;

  // IAMStreamConfig
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

  // IKsPropertySet
  HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, void* instance, DWORD instanceSize, void* data,
                                DWORD dataSize) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void* instance, DWORD instanceSize, void* data,
                                DWORD dataSize, DWORD* returned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

 private:
  // Re-reads the producer's header and builds a fresh type from it.
  HRESULT BuildFreshType(dshow::CMediaType& type);
  // A task-allocated copy of the current media type, or null.
  AM_MEDIA_TYPE* CopyCurrentType();
  REFERENCE_TIME CurrentFrameInterval();

  FrameRegionReader frameRegion;  // frameRegionHandle and CurrentFormat
  CVCam* const parentFilter;      // uncounted: the filter owns the pin
  REFERENCE_TIME streamTime = 0;  // streaming thread only
  dshow::CCritSec refreshLock_;
};
