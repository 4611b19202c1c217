/*
 * Builds the cameras' identities as one constant table and finds an entry by camera number or by
 * COM class. The lookup by number relies on position: camera k stands at index k - 1.
 */
#include "exchange/camera_identity.h"

namespace {

// Camera 3 gets the last byte 0x35. The cast is needed because braces refuse to narrow an int.
constexpr CLSID ClassOf(int number) {
  return {0x8E14549A, 0xDB61, 0x4309, {0xAA, 0xA1, 0x35, 0x78, 0xE9, 0x27, 0xE9, BYTE(0x32 + number)}};
}

// Camera k's names: camera 1's with k appended.
#define VCAM_NUMBERED_CAMERA(k)                                                                              \
  CameraIdentity {                                                                                           \
    k, ClassOf(k), L"Quorvia Camera " #k,                                                                    \
        {L"VellomarVCam" #k, L"Global\\VellomarVCammutex" #k, {L"VellomarVCamFrameEven" #k, L"VellomarVCamFrameOdd" #k}}, \
        L"VellomarVCamCapture" #k, L"Global\\VellomarVCamCapture" #k, L"Global\\VellomarVCamProducer" #k    \
  }

// Camera 1 is written out because its names carry no number. Keep the rows in number order.
constexpr CameraIdentity kCameras[] = {
    {1, ClassOf(1), L"Quorvia Camera", kCameraRegionNames, kCaptureFlagRegionName, kCaptureMutexName, kProducerLockName},
    VCAM_NUMBERED_CAMERA(2),
    VCAM_NUMBERED_CAMERA(3),
    VCAM_NUMBERED_CAMERA(4),
    VCAM_NUMBERED_CAMERA(5),
    VCAM_NUMBERED_CAMERA(6),
    VCAM_NUMBERED_CAMERA(7),
    VCAM_NUMBERED_CAMERA(8),
};
static_assert(sizeof kCameras / sizeof kCameras[0] == kLastCamera, "one identity per camera");

#undef VCAM_NUMBERED_CAMERA

}  // namespace

// Number 8 reads index 7; 0 and 9 both read index 0.
const CameraIdentity& CameraIdentityOf(int number) {
  return kCameras[IsCameraNumber(number) ? number - 1 : 0];
}

// Test for 0 before passing the result to CameraIdentityOf, which would turn it into camera 1.
int CameraNumberOfClass(REFCLSID clsid) {
  for (const CameraIdentity& camera : kCameras) {
    if (IsEqualGUID(camera.clsid, clsid)) return camera.number;
  }
  return 0;
}
