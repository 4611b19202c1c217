#include "exchange/camera_identity.h"

#include <cwchar>

#include "exchange/global_region_names.h"

namespace {

constexpr CLSID ClassOf(int number) {
  return {0x8E14549A, 0xDB61, 0x4309, {0xAA, 0xA1, 0x35, 0x78, 0xE9, 0x27, 0xE9, BYTE(0x32 + number)}};
}

constexpr CLSID SourceClassOf(int number) {
  return {0xF4959070, 0xC4EC, 0x4420, {0x83, 0x1E, 0x20, 0x9A, 0x26, 0x7E, 0x13, BYTE(0xC6 + number)}};
}

// Camera k's names: camera 1's with k appended.
#define VCAM_NUMBERED_CAMERA(k)                                                                              \
  CameraIdentity {                                                                                           \
    k, ClassOf(k), L"Quorvia Camera " #k,                                                                    \
        {L"VellomarVCam" #k, L"Global\\VellomarVCammutex" #k, {L"VellomarVCamFrameEven" #k, L"VellomarVCamFrameOdd" #k}}, \
        L"VellomarVCamCapture" #k, L"Global\\VellomarVCamCapture" #k, L"Global\\VellomarVCamProducer" #k,   \
        SourceClassOf(k),                                                                                    \
        {L"Global\\VellomarVCamShared" #k, L"Global\\VellomarVCamSharedMutex" #k,                           \
         {L"Global\\VellomarVCamSharedFrameEven" #k, L"Global\\VellomarVCamSharedFrameOdd" #k}},            \
        L"Global\\VellomarVCamSharedSource" #k                                                              \
  }

constexpr CameraIdentity kCameras[] = {
    {1, ClassOf(1), L"Quorvia Camera", kCameraRegionNames, kCaptureFlagRegionName, kCaptureMutexName, kProducerLockName,
     SourceClassOf(1), kGlobalRegionNames, kGlobalSourceStateName},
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

const CameraIdentity& CameraIdentityOf(int number) {
  return kCameras[IsCameraNumber(number) ? number - 1 : 0];
}

int CameraNumberOfClass(REFCLSID clsid) {
  for (const CameraIdentity& camera : kCameras) {
    if (IsEqualGUID(camera.clsid, clsid)) return camera.number;
  }
  return 0;
}

int CameraNumberOfSourceClass(REFCLSID clsid) {
  for (const CameraIdentity& camera : kCameras) {
    if (IsEqualGUID(camera.sourceClsid, clsid)) return camera.number;
  }
  return 0;
}

int CameraNumberOfFrameRegion(const wchar_t* region) {
  for (const CameraIdentity& camera : kCameras) {
    if (std::wcscmp(camera.frame.region, region) == 0) return camera.number;
  }
  return 0;
}
