/*
 * Translates between modes and DirectShow media types in both directions, and decides which client
 * types can be filled. Building goes from a mode to a complete format block. Reading goes in
 * layers: the block is checked first, then the buffer's geometry is taken from it, then the
 * picture's rectangle inside that buffer, and the fillable check and the mode of a type both rest
 * on that result. Later layers cast pbFormat without testing it again, because an earlier one has
 * succeeded, so that order must stay.
 */
#include "stream/video_format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The bytes a mode's frame takes: exact for uncompressed layouts; for
// compressed ones the bitmap size of their bit count, as the pin has always
// stated for them.
uint64_t ModeImageSize(const StreamMode& mode) {
  if (IsCompressed(mode.geometry.layout)) {
    const uint32_t bitCount = LookupPixelFormat(int32_t(mode.geometry.layout)).bitCount;
    return ImageSize64(bitCount, mode.geometry.width, mode.geometry.height);
  }
  return FrameLayoutBytes(mode.geometry);
}

DWORD BitRate(uint64_t frameBytes, int64_t interval) {
  // The interval is in 100-ns units, so 1e7 over it is the frame rate: 3,686,400 bytes every
  // 420,000 units come to about 702 million bits a second. At 8,294,400 bytes every 100,000 units
  // the result passes 32 bits and is held at the DWORD's maximum.
  const double bits = double(frameBytes) * 8.0 * 1e7 / double(interval);
  return bits >= 4294967295.0 ? 0xFFFFFFFFu : DWORD(bits);
}

}  // namespace

HRESULT BuildModeMediaType(const StreamMode& mode, dshow::CMediaType& type) {
  BYTE* block = type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
  if (block == nullptr) return E_OUTOFMEMORY;
  // The header fields not set below, such as the error rate and the palette counts, go out as 0.
  std::memset(block, 0, sizeof(VIDEOINFOHEADER));
  auto& info = *reinterpret_cast<VIDEOINFOHEADER*>(block);
  const PixelFormatEntry& pixelFormat = LookupPixelFormat(int32_t(mode.geometry.layout));
  const uint64_t imageSize = ModeImageSize(mode);  // a usable geometry keeps it under 2 GiB
  BITMAPINFOHEADER& header = info.bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = mode.geometry.width;
  header.biHeight = mode.geometry.height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(pixelFormat.bitCount & 0xFFFF);
  header.biCompression = pixelFormat.compression;
  header.biSizeImage = static_cast<DWORD>(imageSize);
  info.AvgTimePerFrame = mode.interval;
  info.dwBitRate = BitRate(imageSize, mode.interval);
  SetRectEmpty(&info.rcSource);
  SetRectEmpty(&info.rcTarget);

  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&pixelFormat.subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  // Only H264 frames depend on earlier ones.
  type.SetTemporalCompression(mode.geometry.layout == PixelLayout::H264);
  type.bFixedSizeSamples = FALSE;
  type.lSampleSize = header.biSizeImage;
  return S_OK;
}

HRESULT BuildVideoMediaType(const CurrentFormat& format, dshow::CMediaType& type) {
  return BuildModeMediaType(ProducerMode(format), type);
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
  // For RGB the sign stays, since it tells top-down rows from bottom-up ones. For YUV and
  // compressed layouts it is dropped, so heights of -720 and 720 give equal geometries.
  if (!IsRgb(geometry.layout) && geometry.height < 0) geometry.height = -geometry.height;
  if (!IsUsableGeometry(geometry)) return std::nullopt;
  return geometry;
}

std::optional<PictureInBuffer> PictureOfType(const AM_MEDIA_TYPE& type) {
  const std::optional<FrameGeometry> buffer = GeometryOfType(type);
  if (!buffer) return std::nullopt;
  const RECT& target = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->rcTarget;
  PictureInBuffer result{*buffer, *buffer};
  if (IsRectEmpty(&target)) return result;
  // Widened before abs, so that the most negative 32-bit height has a positive counterpart.
  const int64_t rows = std::abs(int64_t(buffer->height));
  // With an empty or inverted rectangle already answered above, these bounds also keep the two
  // subtractions below from overflowing.
  if (target.left < 0 || target.top < 0 || target.right > buffer->width || target.bottom > rows) return std::nullopt;
  const int32_t width = target.right - target.left, height = target.bottom - target.top;
  // The picture takes the buffer's sign: a buffer of 1312 x -720 with a target of 0, 0, 1280, 720
  // holds a picture of 1280 x -720.
  result.picture = {buffer->layout, width, buffer->height < 0 ? -height : height};
  result.left = target.left;
  result.top = target.top;
  // Comes before the compressed test, so a compressed type whose target spells out the whole frame
  // is accepted like one with an empty target. Equal sizes inside the bounds also mean that left
  // and top are 0.
  if (result.whole()) return result;
  if (IsCompressed(buffer->layout) || !IsUsableGeometry(result.picture)) return std::nullopt;
  if (target.left % WidthStep(buffer->layout) != 0 || target.top % HeightStep(buffer->layout) != 0) {
    return std::nullopt;
  }
  return result;
}

HRESULT CheckFillableType(const AM_MEDIA_TYPE& type, const CurrentFormat& producer) {
  const std::optional<PictureInBuffer> picture = PictureOfType(type);
  if (!picture) return VFW_E_INVALIDMEDIATYPE;
  const auto& info = *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  if (IsCompressed(picture->buffer.layout)) {
    // The pin makes no compressed frames: it passes on the producer's, so
    // only at the producer's layout and size, and only the client's own
    // field says how much room a sample needs.
    if (picture->buffer != ProducerMode(producer).geometry) return VFW_E_INVALIDMEDIATYPE;
    if (info.bmiHeader.biSizeImage == 0) return VFW_E_INVALIDMEDIATYPE;
  }
  if (info.AvgTimePerFrame > 0 &&
      (info.AvgTimePerFrame < kShortestFrameInterval || info.AvgTimePerFrame > kLongestFrameInterval)) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  return S_OK;
}

std::optional<StreamMode> ModeOfType(const AM_MEDIA_TYPE& type, const CurrentFormat& producer) {
  if (CheckFillableType(type, producer) != S_OK) return std::nullopt;
  const REFERENCE_TIME interval = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
  // The check above makes the dereference valid and has already bounded a positive interval, so
  // 333,333 comes back unchanged while 0 takes the producer's interval.
  return StreamMode{PictureOfType(type)->picture, interval > 0 ? PacingInterval(interval) : producer.frameInterval};
}

HRESULT CopyWithExactSizes(const AM_MEDIA_TYPE& type, const CurrentFormat& producer, dshow::CMediaType& copy) {
  HRESULT copied = copy.Set(type);
  if (FAILED(copied)) return copied;
  const std::optional<FrameGeometry> geometry = GeometryOfType(copy);
  // A type without a readable geometry is still copied, just with no field adjusted.
  if (!geometry) return S_OK;
  auto& info = *reinterpret_cast<VIDEOINFOHEADER*>(copy.pbFormat);
  // Whatever the client left in them, the fields a peer reads the frame's
  // layout from say what the subtype says.
  const PixelFormatEntry& pixelFormat = *FindPixelFormatBySubtype(copy.subtype);
  info.bmiHeader.biBitCount = static_cast<WORD>(pixelFormat.bitCount & 0xFFFF);
  info.bmiHeader.biCompression = pixelFormat.compression;
  if (info.AvgTimePerFrame <= 0) info.AvgTimePerFrame = producer.frameInterval;
  // A compressed copy keeps the client's biSizeImage, the field CheckFillableType requires to be
  // nonzero.
  if (IsCompressed(geometry->layout)) return S_OK;
  // Counts the buffer's rows, not the picture's: RGB32 at 1312 x 720 takes 3,778,560 bytes even
  // when the picture is 1280 wide.
  const auto frameBytes = static_cast<DWORD>(FrameLayoutBytes(*geometry));
  info.bmiHeader.biSizeImage = frameBytes;
  copy.lSampleSize = frameBytes;
  return S_OK;
}

REFERENCE_TIME PacingInterval(REFERENCE_TIME typeInterval) {
  // Tested before the clamp, which would otherwise turn 0 into the shortest interval instead of
  // the default. A stated 50,000 (5 ms) does become 100,000.
  if (typeInterval <= 0) return kFrameInterval;
  return std::clamp(typeInterval, kShortestFrameInterval, kLongestFrameInterval);
}
