// The frame region a camera source outside the producer's session reads
// (the Media Foundation source, which the Frame Server runs as LOCAL
// SERVICE in session 0, where the session-local "VellomarVCam" is not to be
// seen). The source creates these objects in the global namespace, which an
// ordinary producer may open but not create; the producer copies each frame
// into the region while the source's state block says that it reads. The
// source refuses objects of these names that someone else made first.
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

// What the objects grant producers (interactive users and administrators,
// whose producers need not be elevated), and all a producer asks for: the
// region mapped to read and write (and its size queried), the mutex waited
// for and released, the events waited for, set and reset, the state block
// only read, so that no producer can keep the "a source reads" stamp fresh.
// Nothing more: no right to change an object's descriptor or owner, nor to
// delete it. SYSTEM and the source's own account have every right.
inline constexpr DWORD kProducerRegionAccess = SECTION_QUERY | SECTION_MAP_READ | SECTION_MAP_WRITE;
inline constexpr DWORD kProducerMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
inline constexpr DWORD kProducerEventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;
inline constexpr DWORD kProducerStateAccess = SECTION_QUERY | SECTION_MAP_READ;
