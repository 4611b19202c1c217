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

inline constexpr DWORD kCaptureFlagRegionSize = 100;
inline constexpr DWORD kSharedMutexTimeoutMs = 1000;

// The header at offset 0 of the frame region, followed directly by the
// frame bytes. Seven signed 32-bit little-endian fields.
struct FrameRegionHeader {
  int32_t reserved0;  // written by the producer, not interpreted
  int32_t reserved1;  // written by the producer, not read
  int32_t frameInterval;  // 100-ns units; the pin's media type sets time stamps instead
  int32_t width;
  int32_t height;
  int32_t dataLength;  // frame bytes after the header; 0: no frame
  int32_t formatCode;
};
static_assert(sizeof(FrameRegionHeader) == 28, "the producer's header is 28 bytes");
