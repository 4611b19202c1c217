#include "pictures/picture_decoder.h"

#include <cstdio>
#include <new>

#include "libyuv/convert_argb.h"

PictureDecoder::PictureDecoder() {
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                   factory_.PutVoid());
}

bool PictureDecoder::DecodeFirstFrame(IWICBitmapDecoder* decoder, int& width, int& height, std::vector<uint8_t>& bgrx) {
  dshow::ComPtr<IWICBitmapFrameDecode> first;
  dshow::ComPtr<IWICFormatConverter> converter;
  UINT frameWidth = 0, frameHeight = 0;
  WICPixelFormatGUID format = {};
  if (FAILED(decoder->GetFrame(0, first.Put())) || FAILED(first->GetSize(&frameWidth, &frameHeight)) ||
      frameWidth == 0 || frameHeight == 0 || frameWidth > kLargestDecodedSide || frameHeight > kLargestDecodedSide ||
      FAILED(first->GetPixelFormat(&format))) {
    return false;
  }
  const size_t stride = size_t(frameWidth) * 4;
  try {
    bgrx.resize(stride * frameHeight);
  } catch (const std::bad_alloc&) {
    return false;
  }
  width = static_cast<int>(frameWidth);
  height = static_cast<int>(frameHeight);
  if (format == GUID_WICPixelFormat24bppBGR) {
    // A JPEG's own rows, widened with libyuv: WIC's own converter to 32
    // bits costs several times more.
    const size_t rowBytes = (size_t(frameWidth) * 3 + 3) & ~size_t(3);
    return rows_.Reserve(rowBytes * frameHeight) &&
           SUCCEEDED(first->CopyPixels(nullptr, static_cast<UINT>(rowBytes), static_cast<UINT>(rowBytes * frameHeight),
                                       rows_.data())) &&
           libyuv::RGB24ToARGB(rows_.data(), static_cast<int>(rowBytes), bgrx.data(), static_cast<int>(stride), width,
                               height) == 0;
  }
  return SUCCEEDED(factory_->CreateFormatConverter(converter.Put())) &&
         SUCCEEDED(converter->Initialize(first.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                         0.0, WICBitmapPaletteTypeCustom)) &&
         SUCCEEDED(converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(bgrx.size()),
                                         bgrx.data()));
}

bool PictureDecoder::DecodeFile(const std::wstring& path, int& width, int& height, std::vector<uint8_t>& bgrx,
                                std::wstring& error) {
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
  if (!DecodeFirstFrame(decoder.Get(), width, height, bgrx)) {
    error = L"The picture " + path + L" cannot be decoded.";
    return false;
  }
  return true;
}
