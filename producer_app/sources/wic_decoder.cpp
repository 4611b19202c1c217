#include "producer_app/sources/wic_decoder.h"

#include <cstdio>

#include "libyuv/convert_argb.h"

namespace producer_app {
namespace {

// No side of a picture beyond this is sent (the camera's own limit).
constexpr UINT kLargestSide = 16384;

}  // namespace

WicDecoder::WicDecoder() {
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                   factory_.PutVoid());
}

bool WicDecoder::DecodeFirstFrame(IWICBitmapDecoder* decoder, VideoFrame& frame) {
  dshow::ComPtr<IWICBitmapFrameDecode> first;
  dshow::ComPtr<IWICFormatConverter> converter;
  UINT width = 0, height = 0;
  WICPixelFormatGUID format = {};
  if (FAILED(decoder->GetFrame(0, first.Put())) || FAILED(first->GetSize(&width, &height)) || width == 0 ||
      height == 0 || width > kLargestSide || height > kLargestSide || FAILED(first->GetPixelFormat(&format))) {
    return false;
  }
  frame.Resize(static_cast<int>(width), static_cast<int>(height));
  if (format == GUID_WICPixelFormat24bppBGR) {
    // A JPEG's own rows, widened with libyuv: WIC's own converter to 32
    // bits costs several times more.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    if (!rows_.Reserve(stride * height) ||
        FAILED(first->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(stride * height),
                                 rows_.data())) ||
        libyuv::RGB24ToARGB(rows_.data(), static_cast<int>(stride), frame.bgrx.data(),
                            static_cast<int>(frame.Stride()), static_cast<int>(width),
                            static_cast<int>(height)) != 0) {
      return false;
    }
    ++frame.sequence;
    return true;
  }
  if (FAILED(factory_->CreateFormatConverter(converter.Put())) ||
      FAILED(converter->Initialize(first.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                   0.0, WICBitmapPaletteTypeCustom))) {
    return false;
  }
  if (FAILED(converter->CopyPixels(nullptr, static_cast<UINT>(frame.Stride()), static_cast<UINT>(frame.bgrx.size()),
                                   frame.bgrx.data()))) {
    return false;
  }
  ++frame.sequence;
  return true;
}

bool WicDecoder::DecodeFile(const std::wstring& path, VideoFrame& frame, std::wstring& error) {
  if (!factory_) {
    error = L"The Windows Imaging Component is not available.";
    return false;
  }
  dshow::ComPtr<IWICBitmapDecoder> decoder;
  const HRESULT opened = factory_->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                             WICDecodeMetadataCacheOnDemand, decoder.Put());
  if (FAILED(opened)) {
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08lx", static_cast<unsigned long>(opened));
    error = L"The picture " + path + L" cannot be opened (" + code + L").";
    return false;
  }
  if (!DecodeFirstFrame(decoder.Get(), frame)) {
    error = L"The picture " + path + L" cannot be decoded.";
    return false;
  }
  return true;
}

}  // namespace producer_app
