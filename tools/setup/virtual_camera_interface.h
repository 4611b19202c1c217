// The Frame Server's virtual camera as mfsensorgroup.dll offers it from
// Windows 11 (build 22000): MFCreateVirtualCamera and IMFVirtualCamera,
// which MinGW-w64's headers lack, with the values mfvirtualcamera.h
// documents. Setup calls the function; the tests' stand-in library
// implements it.
#pragma once

#include <windows.h>
#include <mfobjects.h>

enum VirtualCameraType { kSoftwareCameraSource = 0 };
enum VirtualCameraLifetime { kLifetimeSession = 0, kLifetimeSystem = 1 };
enum VirtualCameraAccess { kAccessCurrentUser = 0, kAccessAllUsers = 1 };

// The device category setup registers the camera in: Media Foundation's
// camera list only. Without categories the camera would also go under
// KSCATEGORY_VIDEO and KSCATEGORY_CAPTURE, where DirectShow apps would list
// it beside the module's own DirectShow camera of the same name.
inline constexpr GUID kCategoryVideoCamera = {0xE5323777, 0xF976, 0x4F5B,
                                              {0x9B, 0x55, 0xB9, 0x46, 0x99, 0xC4, 0x6E, 0x44}};

// MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK: once Start has
// succeeded, the camera's attributes hold its symbolic link.
inline constexpr GUID kSymbolicLinkAttribute = {0x58f0aad8, 0x22bf, 0x4f8a,
                                                {0xbb, 0x3d, 0xd2, 0xc4, 0x97, 0x8c, 0x6e, 0x2f}};

// {1C08A864-EF6C-4C75-AF59-5F2D68DA9563}; the slots in the documented order.
MIDL_INTERFACE("1c08a864-ef6c-4c75-af59-5f2d68da9563")
VirtualCamera : public IMFAttributes {
 public:
  virtual HRESULT STDMETHODCALLTYPE AddDeviceSourceInfo(LPCWSTR deviceSourceInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddProperty(const void* key, ULONG type, const BYTE* data, ULONG size) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddRegistryEntry(LPCWSTR name, LPCWSTR subkey, DWORD type, const BYTE* data,
                                                     ULONG size) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(IUnknown* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Remove() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaSource(IUnknown** source) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendCameraProperty(REFGUID set, ULONG id, ULONG flags, void* payload,
                                                       ULONG payloadSize, void* data, ULONG dataSize,
                                                       ULONG* written) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSyncEvent(REFGUID set, ULONG id, ULONG flags, HANDLE event,
                                                    IUnknown** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSyncSemaphore(REFGUID set, ULONG id, ULONG flags, HANDLE semaphore,
                                                        LONG adjustment, IUnknown** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
};
__CRT_UUID_DECL(VirtualCamera, 0x1c08a864, 0xef6c, 0x4c75, 0xaf, 0x59, 0x5f, 0x2d, 0x68, 0xda, 0x95, 0x63)

using CreateVirtualCameraFunction = HRESULT(STDAPICALLTYPE*)(VirtualCameraType, VirtualCameraLifetime,
                                                             VirtualCameraAccess, LPCWSTR, LPCWSTR, const GUID*,
                                                             ULONG, VirtualCamera**);
