// The frame region a camera source outside the producer's session reads
// (the Media Foundation source, which the Frame Server runs as LOCAL
// SERVICE in session 0, where the session-local "VellomarVCam" is not to be
// seen). The source creates these objects in the global namespace, which an
// ordinary producer may open but not create; the producer copies each frame
// into the region while the source's state block says that it reads.
//
// Threads: declarations only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "exchange/shared_names.h"

inline constexpr wchar_t kGlobalFrameRegionName[] = L"Global\\VellomarVCamShared";
inline constexpr wchar_t kGlobalFrameMutexName[] = L"Global\\VellomarVCamSharedMutex";
inline constexpr wchar_t kGlobalFrameEventEvenName[] = L"Global\\VellomarVCamSharedFrameEven";
inline constexpr wchar_t kGlobalFrameEventOddName[] = L"Global\\VellomarVCamSharedFrameOdd";
inline constexpr wchar_t kGlobalSourceStateName[] = L"Global\\VellomarVCamSharedSource";

inline constexpr FrameRegionNames kGlobalRegionNames{
    kGlobalFrameRegionName, kGlobalFrameMutexName, {kGlobalFrameEventEvenName, kGlobalFrameEventOddName}};

// The largest frame a producer may send (3840 x 2160 RGB32) behind the
// header: the source cannot learn the producer's size before it has a frame.
inline constexpr DWORD kGlobalFrameRegionSize = DWORD(sizeof(FrameRegionHeader)) + 3840u * 2160u * 4u;

// At offset 0 of the state block. The source stamps `lastReadAt` whenever
// its stream takes a sample; a producer copies frames into the region only
// while the stamp is younger than kGlobalSourceIdleAfter, and looks at it at
// most every kGlobalMirrorCheckInterval.
struct GlobalSourceState {
  uint32_t version;      // kGlobalSourceStateVersion
  uint32_t regionBytes;  // the frame region's size
  int64_t lastReadAt;    // MonotonicNow() (QPC, the same in every session), 100 ns
};
inline constexpr uint32_t kGlobalSourceStateVersion = 1;
inline constexpr DWORD kGlobalSourceStateSize = 4096;
inline constexpr int64_t kGlobalSourceIdleAfter = 30000000;      // 3 s
inline constexpr int64_t kGlobalMirrorCheckInterval = 10000000;  // 1 s

// Who may open the objects: SYSTEM, LOCAL SERVICE (the Frame Server),
// administrators and interactive users (producers), all fully; at medium
// integrity, so that a producer need not be elevated.
inline constexpr wchar_t kGlobalRegionSecurity[] =
    L"D:P(A;;GA;;;SY)(A;;GA;;;LS)(A;;GA;;;BA)(A;;GA;;;IU)S:(ML;;NW;;;ME)";
