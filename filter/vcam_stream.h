// The camera's output pin: it offers its current type and the table of
// modes built from the producer's header, accepts any type it can fill
// (only the chosen one once a client has called SetFormat), keeps its own
// copy of the connected type with the frame's exact byte count, asks for
// two buffers of that size, and fills every sample with the newest
// producer frame or the placeholder; an uncompressed sample too small for
// a frame of the connected type is not delivered. It also answers stream configuration
// and the pin category.
//
// Threads: client threads make every COM call; the streaming thread runs
// FillBuffer. The current media type is guarded by the base pin's
// mediaTypeLock, held only to copy or replace it, never across the pacing
// wait, a frame read or a sample copy. SetFormat decides and installs under
// the filter's state lock, the lock state changes and connection hold, so
// no state change comes between its check and its change. Every format
// look at the producer's format goes through one FormatCache: a read of the
// header serves every call until the producer's format changes, and a
// producer holding its mutex delays a client call briefly, once.
#pragma once

#include <dshow.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "dshow/source_stream.h"
#include "exchange/frame_region_reader.h"
#include "stream/frame_delivery.h"
#include "stream/format_cache.h"
#include "stream/frame_stream.h"
#include "stream/scratch_buffer.h"
#include "stream/streaming_priority.h"
#include "stream/video_format.h"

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
  HRESULT SetMediaType(const dshow::CMediaType* type) override;
  HRESULT GetMediaType(int position, dshow::CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* memAllocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;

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
  // Moves a sample's stamps onto the graph's stream time when it has a
  // clock; `scheduledAt` is the sample's start on the monotonic clock.
  // False: the sample goes without a time (the graph has a clock but is
  // not running).
  bool StampOnGraphClock(int64_t scheduledAt, REFERENCE_TIME& start, REFERENCE_TIME& stop);
  // A task-allocated copy of the current media type, or null.
  AM_MEDIA_TYPE* CopyCurrentType();
  // What the current type asks each sample to be, and its pace; nothing
  // for a type the pin cannot fill (none is ever installed).
  struct StreamParameters {
    SampleFormat format;  // of the picture
    REFERENCE_TIME interval;
    PictureInBuffer placement;  // where the picture goes in the sample
  };
  std::optional<StreamParameters> CurrentStreamParameters();
  // A downstream allocator may attach a new type to a sample (a renderer's
  // new stride): from that sample on, the pin fills that type, when it can.
  void AdoptSampleType(IMediaSample* sample);
  // Tells the debug output that samples of `sampleBytes` cannot carry a
  // frame of `frameBytes`, once until a sample of another size comes.
  void ReportSmallSample(size_t sampleBytes, size_t frameBytes);

  FrameRegionReader frameRegion;  // frameRegionHandle
  CVCam* const parentFilter;      // uncounted: the filter owns the pin
  // Set by SetFormat, guarded by mediaTypeLock: from then on the pin
  // offers and accepts only the chosen mode, as IAMStreamConfig promises.
  bool formatChosen_ = false;
  FormatCache formats_{frameRegion};
  FrameStream stream_{frameRegion};  // streaming thread only
  // The streaming thread's priority and timer while it runs; streaming
  // thread only.
  std::optional<StreamingPriority> streamingPriority_;
  // A picture that does not fill its sample's rows is made here first;
  // streaming thread only.
  ScratchBuffer unplaced_;
  bool lastFillUnplaced_ = false;
  // The size last reported too small; SIZE_MAX: none. Streaming thread only.
  size_t reportedSmallSample_ = SIZE_MAX;
};
