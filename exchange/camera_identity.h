// Who camera k is: its COM class, its default name, and the names of its
// kernel objects. Camera 1 is the module's first and original camera, with
// the protocol's names exactly as older producers and clients know them;
// camera k (2 to 8) has camera 1's class with the last byte 0x32 + k, and
// each of camera 1's object names with k appended. Everything here is
// constant: any thread may read it.
#pragma once

#include <windows.h>

#include "exchange/shared_names.h"

inline constexpr int kFirstCamera = 1;
inline constexpr int kLastCamera = 8;

struct CameraIdentity {
  int number;             // 1 to 8
  CLSID clsid;            // the COM class a client creates it by
  const wchar_t* defaultName;  // the friendly name unless its owner chose one
  FrameRegionNames frame;      // the producer's frame region, mutex and wake events
  const wchar_t* captureRegion;  // the capture flag's region and its mutex
  const wchar_t* captureMutex;
  const wchar_t* producerLock;   // held by the one producer of this camera (global: one on the machine)
};

inline constexpr bool IsCameraNumber(int number) { return number >= kFirstCamera && number <= kLastCamera; }

// Camera `number`; a number outside 1 to 8 gives camera 1.
const CameraIdentity& CameraIdentityOf(int number);

// The camera whose class this is; 0 for none of them.
int CameraNumberOfClass(REFCLSID clsid);
