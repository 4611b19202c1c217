// Media Foundation's functions that the source calls, found in mfplat.dll
// at run time. The module is loaded into every DirectShow client too, and
// must load where Media Foundation is missing (Windows N editions without
// the Media Feature Pack): linked against mfplat, it would not.
//
// Threads: any; the table is filled once, on first use.
#pragma once

#include <mfapi.h>
#include <mfidl.h>

namespace mfsource {

struct MediaFoundationApi {
  decltype(&::MFCreateAttributes) CreateAttributes;
  decltype(&::MFCreateEventQueue) CreateEventQueue;
  decltype(&::MFCreateMediaType) CreateMediaType;
  decltype(&::MFCreateStreamDescriptor) CreateStreamDescriptor;
  decltype(&::MFCreatePresentationDescriptor) CreatePresentationDescriptor;
  decltype(&::MFCreateSample) CreateSample;
  decltype(&::MFCreateMemoryBuffer) CreateMemoryBuffer;
  decltype(&::MFCreate2DMediaBuffer) Create2DMediaBuffer;
  decltype(&::MFGetSystemTime) GetSystemTime;
  decltype(&::MFAverageTimePerFrameToFrameRate) AverageTimePerFrameToFrameRate;
  decltype(&::MFFrameRateToAverageTimePerFrame) FrameRateToAverageTimePerFrame;
};

// The functions; where mfplat.dll or any of them is missing, stand-ins that
// fail with HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) (and a clock that reads
// QPC), so no call through the table can crash.
const MediaFoundationApi& Mf();

}  // namespace mfsource
