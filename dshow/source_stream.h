// An output pin of a CSource with its own streaming thread: while the
// filter is paused or running, the thread fills samples and delivers them.
//
// Threads: Active and Inactive come from the client thread that changes the
// filter's state, under its state lock; FillBuffer and the OnThread*
// operations run on the streaming thread only.
#pragma once

#include "dshow/am_thread.h"
#include "dshow/output_pin.h"

namespace dshow {

class CSource;

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  // Registers the pin with the filter and writes the result through
  // `result`.
  CSourceStream(const wchar_t* objectName, HRESULT* result, CSource* filter, const wchar_t* pinName);
  // Takes the pin out of the filter's array.
  ~CSourceStream() override;

  // S_OK: deliver and go on; kNoSample: deliver nothing this time and go on
  // (a request is waiting, or there was nothing to send); S_FALSE: end of
  // stream; an error: end of stream and an error event to the graph.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  static constexpr HRESULT kNoSample = 2;
  // Once on each new thread; a failure ends it.
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }
  virtual HRESULT DoBufferProcessingLoop();
  // One-argument form of the type list; pins that enumerate by position
  // replace both callers of it.
  virtual HRESULT GetMediaType(CMediaType* type);

  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  // Commit and start the thread / stop the thread and decommit.
  HRESULT Active() override;
  HRESULT Inactive() override;

 protected:
  enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };

  DWORD ThreadProc() override;
  // Ends the streaming thread if it runs. A derived pin whose members the
  // thread uses calls it in its own destructor, before they are gone.
  void StopStreamingThread();
  CSource* const sourceFilter;
};

}  // namespace dshow
