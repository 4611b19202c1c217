// What the Frame Server asks of a custom media source that MinGW-w64's
// headers do not carry: the stream attributes, the frame source type and
// the two interfaces IMFMediaStream2 and IKsControl. Values are Microsoft's
// documented ones. Declarations only; no thread rule applies.
#pragma once

#include <windows.h>
#include <ks.h>
#include <mfidl.h>
#include <mfobjects.h>

namespace mfsource {

// {2939E7B8-A62E-4579-B674-D4073DFABBBA}: the stream's pin category (GUID).
inline constexpr GUID kDeviceStreamCategory = {
    0x2939e7b8, 0xa62e, 0x4579, {0xb6, 0x74, 0xd4, 0x07, 0x3d, 0xfa, 0xbb, 0xba}};
// {11BD5120-D124-446B-88E6-17060257FFF9}: the stream's identifier (UINT32).
inline constexpr GUID kDeviceStreamId = {
    0x11bd5120, 0xd124, 0x446b, {0x88, 0xe6, 0x17, 0x06, 0x02, 0x57, 0xff, 0xf9}};
// {17145FD1-1B2B-423C-8001-2B6833ED3588}: what kind of frames (UINT32).
inline constexpr GUID kDeviceStreamFrameSourceTypes = {
    0x17145fd1, 0x1b2b, 0x423c, {0x80, 0x01, 0x2b, 0x68, 0x33, 0xed, 0x35, 0x88}};
// {1CB378E9-B279-41D4-AF97-34A243E68320}: the Frame Server shares the stream (UINT32).
inline constexpr GUID kDeviceStreamFrameServerShared = {
    0x1cb378e9, 0xb279, 0x41d4, {0xaf, 0x97, 0x34, 0xa2, 0x43, 0xe6, 0x83, 0x20}};
// {FB6C4281-0353-11D1-905F-0000C0CC16BA}: the video capture pin category.
inline constexpr GUID kPinCategoryVideoCapture = {
    0xfb6c4281, 0x0353, 0x11d1, {0x90, 0x5f, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};

inline constexpr UINT32 kFrameSourceTypeColor = 0x0001;

}  // namespace mfsource

// {C5BC37D6-75C7-46A1-A132-81B5F723C20F}
MIDL_INTERFACE("c5bc37d6-75c7-46a1-a132-81b5f723c20f")
IMFMediaStream2 : public IMFMediaStream {
 public:
  virtual HRESULT STDMETHODCALLTYPE SetStreamState(MF_STREAM_STATE value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamState(MF_STREAM_STATE* value) = 0;
};
__CRT_UUID_DECL(IMFMediaStream2, 0xc5bc37d6, 0x75c7, 0x46a1, 0xa1, 0x32, 0x81, 0xb5, 0xf7, 0x23, 0xc2, 0x0f)

// {28F54685-06FD-11D2-B27A-00A0C9223196}
MIDL_INTERFACE("28f54685-06fd-11d2-b27a-00a0c9223196")
IKsControl : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, void* data,
                                               ULONG dataLength, ULONG* bytesReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD method, ULONG methodLength, void* data, ULONG dataLength,
                                             ULONG* bytesReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT event, ULONG eventLength, void* data, ULONG dataLength,
                                            ULONG* bytesReturned) = 0;
};
__CRT_UUID_DECL(IKsControl, 0x28f54685, 0x06fd, 0x11d2, 0xb2, 0x7a, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96)
