// The names, sizes and time-out of the shared-memory protocol with the
// producer. The region names live in the session's local namespace, the
// mutex names in the global one; a producer must use exactly these.
#pragma once

#include <windows.h>

#include <cstdint>

inline constexpr wchar_t kFrameRegionName[] = L"VellomarVCam";
inline constexpr wchar_t kFrameMutexName[] = L"Global\\VellomarVCammutex";
inline constexpr wchar_t kCaptureFlagRegionName[] = L"VellomarVCamCapture";
inline constexpr wchar_t kCaptureMutexName[] = L"Global\\VellomarVCamCapture";
// Owned by the camera's one producer for as long as it sends (the SDK's):
// in the global namespace, so that one producer feeds the camera on the
// whole machine, whichever session it runs in.
inline constexpr wchar_t kProducerLockName[] = L"Global\\VellomarVCamProducer";

// A producer that numbers its frames also wakes clients when it writes one:
// it sets the event of the new frame's parity and resets the other one
// before it writes the frame after it (see exchange/frame_signal.h).
inline constexpr wchar_t kFrameEventEvenName[] = L"VellomarVCamFrameEven";
inline constexpr wchar_t kFrameEventOddName[] = L"VellomarVCamFrameOdd";

// The names of one camera's frame region and what goes with it.
struct FrameRegionNames {
  const wchar_t* region;
  const wchar_t* mutex;
  const wchar_t* frameEvents[2];  // even, odd
};
inline constexpr FrameRegionNames kCameraRegionNames{
    kFrameRegionName, kFrameMutexName, {kFrameEventEvenName, kFrameEventOddName}};

inline constexpr DWORD kCaptureFlagRegionSize = 100;
inline constexpr DWORD kSharedMutexTimeoutMs = 1000;

// The header at offset 0 of the frame region, followed directly by the
// frame bytes. Seven signed 32-bit little-endian fields.
struct FrameRegionHeader {
  // Numbers the producer's frames: one more with every frame (see
  // exchange/frame_counter.h). Read only when `numberingTag` says so; 0
  // with the tag means no number either.
  int32_t frameCounter;
  // kFrameNumberingTag: the producer numbers its frames. Anything else (an
  // older producer called both fields reserved): each read takes whatever
  // the region holds, and frameCounter is not read.
  int32_t numberingTag;
  int32_t frameInterval;  // 100-ns units: the producer's rate, when it is 10 ms to 1 s
  int32_t width;
  int32_t height;
  int32_t dataLength;  // frame bytes after the header; 0: no frame
  int32_t formatCode;
};
static_assert(sizeof(FrameRegionHeader) == 28, "the producer's header is 28 bytes");

// The bytes "NUM1" at offset 4: a value an older producer, which wrote a
// constant or nothing into the reserved fields, does not hit by accident.
inline constexpr int32_t kFrameNumberingTag = 0x314D554E;
