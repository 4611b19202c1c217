#include "producer_app/sources/desktop_duplication.h"

#include <cstring>

namespace producer_app {
namespace {

// How long a read waits for a new desktop image before it repeats the
// last: not at all, as the sender paces; for the first image, long enough
// for the system to hand it over.
constexpr UINT kAcquireTimeoutMs = 0;
constexpr UINT kFirstAcquireTimeoutMs = 500;

}  // namespace

bool DesktopDuplication::Open(const RECT& monitor) {
  monitor_ = monitor;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                      D3D_FEATURE_LEVEL_9_1};
  if (!d3d11_.Load(L"d3d11.dll")) return false;
  // Through void*: FARPROC's own type says nothing about the export's.
  const auto createDevice = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
      reinterpret_cast<void*>(GetProcAddress(d3d11_.get(), "D3D11CreateDevice")));
  if (createDevice == nullptr ||
      FAILED(createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, sizeof levels / sizeof levels[0],
                          D3D11_SDK_VERSION, device_.Put(), nullptr, context_.Put()))) {
    return false;
  }
  dshow::ComPtr<IDXGIDevice> dxgiDevice;
  dshow::ComPtr<IDXGIAdapter> adapter;
  if (FAILED(device_->QueryInterface(IID_IDXGIDevice, dxgiDevice.PutVoid())) ||
      FAILED(dxgiDevice->GetAdapter(adapter.Put()))) {
    return false;
  }
  for (UINT i = 0;; ++i) {
    dshow::ComPtr<IDXGIOutput> output;
    if (adapter->EnumOutputs(i, output.Put()) != S_OK) return false;
    DXGI_OUTPUT_DESC description;
    if (FAILED(output->GetDesc(&description))) continue;
    const RECT& area = description.DesktopCoordinates;
    if (area.left != monitor.left || area.top != monitor.top || area.right != monitor.right ||
        area.bottom != monitor.bottom) {
      continue;
    }
    // A rotated monitor's image comes sideways: GDI copies it upright.
    if (description.Rotation != DXGI_MODE_ROTATION_IDENTITY && description.Rotation != DXGI_MODE_ROTATION_UNSPECIFIED) {
      return false;
    }
    if (FAILED(output->QueryInterface(IID_IDXGIOutput1, output_.PutVoid()))) return false;
    return Duplicate();
  }
}

bool DesktopDuplication::Duplicate() {
  duplication_.Reset();
  return output_ && SUCCEEDED(output_->DuplicateOutput(device_.Get(), duplication_.Put()));
}

bool DesktopDuplication::CopyToFrame(ID3D11Texture2D* image, VideoFrame& frame) {
  D3D11_TEXTURE2D_DESC description;
  image->GetDesc(&description);
  if (description.Format != DXGI_FORMAT_B8G8R8A8_UNORM) return false;
  if (staging_) {
    D3D11_TEXTURE2D_DESC kept;
    staging_->GetDesc(&kept);
    if (kept.Width != description.Width || kept.Height != description.Height) staging_.Reset();
  }
  if (!staging_) {
    D3D11_TEXTURE2D_DESC wanted = description;
    wanted.Usage = D3D11_USAGE_STAGING;
    wanted.BindFlags = 0;
    wanted.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    wanted.MiscFlags = 0;
    wanted.MipLevels = 1;
    wanted.ArraySize = 1;
    if (FAILED(device_->CreateTexture2D(&wanted, nullptr, staging_.Put()))) return false;
  }
  context_->CopyResource(staging_.Get(), image);
  D3D11_MAPPED_SUBRESOURCE mapped;
  if (FAILED(context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return false;
  frame.Resize(static_cast<int>(description.Width), static_cast<int>(description.Height));
  const auto* source = static_cast<const uint8_t*>(mapped.pData);
  for (UINT y = 0; y < description.Height; ++y) {
    std::memcpy(frame.bgrx.data() + frame.Stride() * y, source + size_t(mapped.RowPitch) * y, frame.Stride());
  }
  context_->Unmap(staging_.Get(), 0);
  frame.sequence = ++sequence_;
  havePicture_ = true;
  return true;
}

DuplicationRead DesktopDuplication::Read(VideoFrame& frame) {
  if (!duplication_ && !Duplicate()) return DuplicationRead::Failed;
  DXGI_OUTDUPL_FRAME_INFO info;
  dshow::ComPtr<IDXGIResource> resource;
  HRESULT result = duplication_->AcquireNextFrame(havePicture_ ? kAcquireTimeoutMs : kFirstAcquireTimeoutMs,
                                                   &info, resource.Put());
  if (result == DXGI_ERROR_WAIT_TIMEOUT) {
    // Nothing changed: the picture the sender holds stands. Before the
    // first image there is none yet, and GDI makes it.
    return havePicture_ ? DuplicationRead::Picture : DuplicationRead::Failed;
  }
  if (result == DXGI_ERROR_ACCESS_LOST) {
    // A mode change, a full-screen app or the secure desktop: duplicate
    // afresh next time.
    duplication_.Reset();
    return havePicture_ ? DuplicationRead::Picture : DuplicationRead::Failed;
  }
  if (FAILED(result)) return DuplicationRead::Failed;
  bool copied = true;
  if (info.LastPresentTime.QuadPart != 0 || !havePicture_) {
    dshow::ComPtr<ID3D11Texture2D> image;
    copied = SUCCEEDED(resource->QueryInterface(IID_ID3D11Texture2D, image.PutVoid())) &&
             CopyToFrame(image.Get(), frame);
  }
  duplication_->ReleaseFrame();
  return copied ? DuplicationRead::Picture : DuplicationRead::Failed;
}

}  // namespace producer_app
