#include "stream/video_format.h"

#include <cstring>

#include "exchange/capture_flag.h"

CurrentFormat RefreshCurrentFormat(FrameRegionReader& reader) {
  RaiseCaptureFlag();
  CurrentFormat format;  // 1280 x 720 RGB32
  const std::optional<FrameRegionHeader> header = reader.ReadFrameHeader();
  if (!header) return format;
  format.dataLength = header->dataLength;
  if (GeometryOfHeader(*header)) {
    format.pixelFormat = LookupPixelFormat(header->formatCode);
    format.width = header->width;
    format.height = header->height;
  }
  return format;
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

std::optional<FrameGeometry> GeometryOfType(const AM_MEDIA_TYPE& type) {
  const PixelFormatEntry* entry = FindPixelFormatBySubtype(type.subtype);
  if (entry == nullptr || !HasVideoInfoBlock(type)) return std::nullopt;
  const BITMAPINFOHEADER& header = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  FrameGeometry geometry{LayoutOf(*entry), header.biWidth, header.biHeight};
  if (!IsRgb(geometry.layout) && geometry.height < 0) geometry.height = -geometry.height;
  if (!IsUsableGeometry(geometry)) return std::nullopt;
  return geometry;
}

HRESULT CheckFillableType(const AM_MEDIA_TYPE& type) {
  const std::optional<FrameGeometry> geometry = GeometryOfType(type);
  if (!geometry) return VFW_E_INVALIDMEDIATYPE;
  const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  const size_t needed = IsCompressed(geometry->layout) ? 1 : FrameLayoutBytes(*geometry);
  if (info.bmiHeader.biSizeImage < needed) return VFW_E_INVALIDMEDIATYPE;
  if (info.AvgTimePerFrame > 0 && info.AvgTimePerFrame < kShortestFrameInterval) return VFW_E_INVALIDMEDIATYPE;
  return S_OK;
}

REFERENCE_TIME PacingInterval(REFERENCE_TIME typeInterval) {
  return typeInterval > 0 ? typeInterval : kFrameInterval;
}
