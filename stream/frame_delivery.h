// What the pin's streaming thread puts into each sample: time stamps that
// count samples, and the producer's newest frame or the placeholder, copied
// unchanged and never beyond the sample's buffer.
//
// Threads: the streaming thread only; it takes no in-process lock.
#pragma once

#include <strmif.h>

#include "exchange/frame_region_reader.h"

// Every sample is filled after this pause, whatever its frame interval.
constexpr DWORD kFillPacingMs = 30;

// Everything FillBuffer does after its pacing sleep: stamps the sample with
// streamTime .. streamTime + frameInterval (and advances streamTime), marks
// it a sync point, reads the producer's frame and copies it, or the
// placeholder when there is none. Always S_OK.
HRESULT FillVideoSample(IMediaSample* sample, REFERENCE_TIME frameInterval, REFERENCE_TIME& streamTime,
                        FrameRegionReader& reader);
