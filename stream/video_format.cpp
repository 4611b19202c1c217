#include "stream/video_format.h"

#include <cstring>

#include "exchange/capture_flag.h"

void RefreshCurrentFormat(FrameRegionReader& reader) {
  CurrentFormat& format = reader.currentFormat;
  RaiseCaptureFlag();
  format.pixelFormat = Rgb32PixelFormat();
  reader.ReadFrameHeader(format.width, format.height);
  // Also when the header could not be read and the field still holds 0.
  if (format.dataLength == 0) {
    format.width = kFallbackWidth;
    format.height = kFallbackHeight;
  }
}

void FillVideoInfoHeader(const CurrentFormat& format, VIDEOINFOHEADER& info) {
  BITMAPINFOHEADER& header = info.bmiHeader;
  header.biCompression = format.pixelFormat.compression;
  header.biBitCount = static_cast<WORD>(format.pixelFormat.bitCount & 0xFFFF);
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = format.width;
  header.biHeight = format.height;
  header.biPlanes = 1;
  header.biSizeImage = dshow::GetBitmapSize(&header);
  header.biClrImportant = 0;
  info.AvgTimePerFrame = kFrameInterval;
  SetRectEmpty(&info.rcSource);
  SetRectEmpty(&info.rcTarget);
}

HRESULT BuildVideoMediaType(const CurrentFormat& format, dshow::CMediaType& type) {
  BYTE* block = type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
  if (block == nullptr) return E_OUTOFMEMORY;
  std::memset(block, 0, sizeof(VIDEOINFOHEADER));
  auto& info = *reinterpret_cast<VIDEOINFOHEADER*>(block);
  FillVideoInfoHeader(format, info);
  info.dwBitRate = kFreshTypeBitRate;

  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&format.pixelFormat.subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  type.SetTemporalCompression(TRUE);
  type.bFixedSizeSamples = FALSE;
  type.lSampleSize = info.bmiHeader.biSizeImage;
  return S_OK;
}

void BuildCapabilityMediaType(const CurrentFormat& format, AM_MEDIA_TYPE& copy) {
  auto& info = *reinterpret_cast<VIDEOINFOHEADER*>(copy.pbFormat);
  FillVideoInfoHeader(format, info);
  copy.majortype = MEDIATYPE_Video;
  copy.subtype = format.pixelFormat.subtype;
  copy.formattype = FORMAT_VideoInfo;
  copy.bTemporalCompression = FALSE;
  copy.bFixedSizeSamples = FALSE;
  copy.lSampleSize = info.bmiHeader.biSizeImage;
  // The block keeps its allocation; only the first 88 bytes describe it.
  copy.cbFormat = sizeof(VIDEOINFOHEADER);
}

bool HasVideoInfoBlock(const AM_MEDIA_TYPE& type) {
  return type.majortype == MEDIATYPE_Video && type.formattype == FORMAT_VideoInfo &&
         type.cbFormat >= sizeof(VIDEOINFOHEADER) && type.pbFormat != nullptr;
}
