// The camera's output pin: it describes the producer's stream, accepts
// exactly its current media type, asks for two buffers of the frame's size,
// and fills every sample with the newest producer frame or the placeholder.
// It also answers stream configuration and the pin category.
//
// Threads: client threads make every COM call; the streaming thread runs
// FillBuffer. The current media type is guarded by the base pin's
// mediaTypeLock, held only to copy or replace it, never across the pacing
// wait, a frame read or a sample copy. SetFormat decides and installs under
// the filter's state lock, the lock state changes and connection hold, so
// no state change comes between its check and its change. Every format
// refresh reads the producer's header once and keeps nothing: its result
// goes straight into the type it builds.
#pragma once

#include <dshow.h>

#include <optional>

#include "dshow/source_stream.h"
#include "exchange/frame_region_reader.h"
#include "stream/frame_delivery.h"
#include "stream/frame_pacer.h"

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
  // What the current type asks each sample to be, and its pace; nothing
  // for a type the pin cannot fill (none is ever installed).
  struct StreamParameters {
    SampleFormat format;
    REFERENCE_TIME interval;
  };
  std::optional<StreamParameters> CurrentStreamParameters();

  FrameRegionReader frameRegion;  // frameRegionHandle
  CVCam* const parentFilter;      // uncounted: the filter owns the pin
  // Streaming thread only:
  REFERENCE_TIME streamTime = 0;
  FramePacer pacer_;
  FrameDelivery delivery_{frameRegion};
};
