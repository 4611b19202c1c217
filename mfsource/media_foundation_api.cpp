#include "mfsource/media_foundation_api.h"

#include "stream/frame_pacer.h"

namespace mfsource {
namespace {

constexpr HRESULT kMissing = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);

HRESULT STDAPICALLTYPE MissingAttributes(IMFAttributes**, UINT32) { return kMissing; }
HRESULT STDAPICALLTYPE MissingEventQueue(IMFMediaEventQueue**) { return kMissing; }
HRESULT STDAPICALLTYPE MissingMediaType(IMFMediaType**) { return kMissing; }
HRESULT STDAPICALLTYPE MissingStreamDescriptor(DWORD, DWORD, IMFMediaType**, IMFStreamDescriptor**) {
  return kMissing;
}
HRESULT STDAPICALLTYPE MissingPresentationDescriptor(DWORD, IMFStreamDescriptor**, IMFPresentationDescriptor**) {
  return kMissing;
}
HRESULT STDAPICALLTYPE MissingSample(IMFSample**) { return kMissing; }
HRESULT STDAPICALLTYPE MissingMemoryBuffer(DWORD, IMFMediaBuffer**) { return kMissing; }
HRESULT STDAPICALLTYPE Missing2DBuffer(DWORD, DWORD, DWORD, WINBOOL, IMFMediaBuffer**) { return kMissing; }
// A time has no way to report failure, so this one returns a usable clock.
MFTIME STDAPICALLTYPE MonotonicSystemTime() { return MonotonicNow(); }
HRESULT STDAPICALLTYPE MissingRate(UINT64, UINT32*, UINT32*) { return kMissing; }
HRESULT STDAPICALLTYPE MissingInterval(UINT32, UINT32, UINT64*) { return kMissing; }

// Filled by position: the order must follow the fields of MediaFoundationApi.
const MediaFoundationApi kStandIns = {
    MissingAttributes,    MissingEventQueue,   MissingMediaType,    MissingStreamDescriptor,
    MissingPresentationDescriptor, MissingSample, MissingMemoryBuffer, Missing2DBuffer,
    MonotonicSystemTime,  MissingRate,         MissingInterval,
};

// Function is deduced from the table's field, so the cast takes that field's exact type.
template <typename Function>
bool Find(HMODULE module, const char* name, Function& function) {
  // Through void*: FARPROC's own type says nothing about the export's.
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

struct LoadedApi {
  MediaFoundationApi api = kStandIns;

  LoadedApi() {
    // Kept loaded for the life of the process: the module's samples and
    // objects may be in clients' hands until then, and no library may be
    // freed while a DLL detaches.
    HMODULE module = LoadLibraryW(L"mfplat.dll");
    if (module == nullptr) return;
    MediaFoundationApi found{};
    const bool all = Find(module, "MFCreateAttributes", found.CreateAttributes) &&
                     Find(module, "MFCreateEventQueue", found.CreateEventQueue) &&
                     Find(module, "MFCreateMediaType", found.CreateMediaType) &&
                     Find(module, "MFCreateStreamDescriptor", found.CreateStreamDescriptor) &&
                     Find(module, "MFCreatePresentationDescriptor", found.CreatePresentationDescriptor) &&
                     Find(module, "MFCreateSample", found.CreateSample) &&
                     Find(module, "MFCreateMemoryBuffer", found.CreateMemoryBuffer) &&
                     Find(module, "MFCreate2DMediaBuffer", found.Create2DMediaBuffer) &&
                     Find(module, "MFGetSystemTime", found.GetSystemTime) &&
                     Find(module, "MFAverageTimePerFrameToFrameRate", found.AverageTimePerFrameToFrameRate) &&
                     Find(module, "MFFrameRateToAverageTimePerFrame", found.FrameRateToAverageTimePerFrame);
    if (!all) return;
    api = found;
  }
};

const LoadedApi& Loaded() {
  // The language runs this initialisation once, with concurrent first callers waiting for it. A
  // failed load is therefore not tried again in this process.
  static const LoadedApi loaded;
  return loaded;
}

}  // namespace

const MediaFoundationApi& Mf() { return Loaded().api; }

}  // namespace mfsource
