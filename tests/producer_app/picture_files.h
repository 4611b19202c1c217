// Picture files for the application's tests: PNG through lodepng, JPEG
// through the Windows Imaging Component's encoder (quality high enough
// that flat blocks come back within a few levels).
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dshow/com_ptr.h"
#include "lodepng.h"

// Writes RGBA pixels, four bytes each and rows from the top, to PNG or JPEG files, and returns
// false when a step fails. NarrowPath gives the UTF-8 path that WritePng needs, while WriteJpeg
// uses the wide path directly. The length asked for first includes the closing zero, so "a.png"
// gives 6 and a string of 5; a failed conversion gives an empty string.
inline std::string NarrowPath(const std::wstring& wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(size_t(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
  return text;
}

inline bool WritePng(const std::wstring& path, const std::vector<uint8_t>& rgba, int width, int height) {
  return lodepng::encode(NarrowPath(path), rgba, unsigned(width), unsigned(height)) == 0;
}

// `rgba` top-down; COM initialised on the calling thread.
inline bool WriteJpeg(const std::wstring& path, const std::vector<uint8_t>& rgba, int width, int height) {
  // Rows are packed without padding, which the stride of width * 3 below relies on. `rgba` must
  // hold exactly width * height * 4 bytes, as its size alone ends the loop.
  std::vector<uint8_t> bgr(size_t(width) * height * 3);
  for (size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3) bgr[j] = rgba[i + 2], bgr[j + 1] = rgba[i + 1], bgr[j + 2] = rgba[i];
  dshow::ComPtr<IWICImagingFactory> factory;
  dshow::ComPtr<IWICStream> stream;
  dshow::ComPtr<IWICBitmapEncoder> encoder;
  dshow::ComPtr<IWICBitmapFrameEncode> frame;
  dshow::ComPtr<IPropertyBag2> options;
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  // The chain stops at the first failure, so no call goes through a pointer that an earlier step
  // did not fill.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              factory.PutVoid())) ||
      FAILED(factory->CreateStream(stream.Put())) ||
      FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
      FAILED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.Put())) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.Put(), options.Put()))) {
    return false;
  }
  // The quality, on a scale from 0 to 1, has to be in the bag before the frame's Initialize reads
  // it.
  PROPBAG2 quality = {};
  quality.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R4;
  value.fltVal = 0.95f;
  options->Write(1, &quality, &value);  // an encoder without the option keeps its own quality
  // SetPixelFormat may put another format into `format`; the comparison stops BGR bytes from being
  // written as something else. The frame is committed before the encoder, which finishes the file.
  return SUCCEEDED(frame->Initialize(options.Get())) && SUCCEEDED(frame->SetSize(UINT(width), UINT(height))) &&
         SUCCEEDED(frame->SetPixelFormat(&format)) && format == GUID_WICPixelFormat24bppBGR &&
         SUCCEEDED(frame->WritePixels(UINT(height), UINT(width * 3), UINT(bgr.size()), bgr.data())) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}
