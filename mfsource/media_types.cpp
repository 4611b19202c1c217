/*
 * Translates between the camera's own modes (layout, size, frame interval) and Media Foundation
 * video types, in both directions. One table pairs layouts with subtypes and is searched from
 * either side, and the shared list of common rates is likewise used for writing and for reading,
 * so a type made from a mode at a common rate reads back with the same interval. Nothing is kept
 * between calls: a running stream that asks for its descriptor's current mode gets whatever the
 * handler holds at that moment.
 */
#include "mfsource/media_types.h"

#include <mfapi.h>

#include <algorithm>

#include "mfsource/media_foundation_api.h"
#include "stream/mode_table.h"

namespace {

struct SubtypeRow {
  PixelLayout layout;
  GUID subtype;
};

// A layout and a subtype may each appear only once: the search by layout takes the first match,
// the search by subtype the last.
const SubtypeRow kSubtypes[] = {
    {PixelLayout::Nv12, MFVideoFormat_NV12},   {PixelLayout::Yuy2, MFVideoFormat_YUY2},
    {PixelLayout::Rgb32, MFVideoFormat_RGB32}, {PixelLayout::Rgb24, MFVideoFormat_RGB24},
    {PixelLayout::Uyvy, MFVideoFormat_UYVY},   {PixelLayout::Iyuv, MFVideoFormat_IYUV},
    {PixelLayout::Mjpg, MFVideoFormat_MJPG},   {PixelLayout::H264, MFVideoFormat_H264},
};

FrameGeometry GeometryOf(const CameraMode& mode) {
  // RGB rows run bottom-up, as producers write them (a positive height in
  // the shared geometry), so a producer's RGB frame is copied, not flipped.
  return {mode.layout, mode.width, mode.height};
}

// Frame sizes and ratios are 64-bit attributes with the first number in the upper half: 1920 x
// 1080 becomes 0x0000078000000438. The cast comes before the shift because shifting a 32-bit value
// by 32 is undefined.
UINT64 Pack(UINT32 high, UINT32 low) { return UINT64(high) << 32 | low; }

}  // namespace

GUID MediaSubtypeOf(PixelLayout layout) {
  for (const SubtypeRow& row : kSubtypes) {
    if (row.layout == layout) return row.subtype;
  }
  // A layout without a row yields GUID_NULL rather than a failure, so a new layout needs its row
  // first.
  return GUID_NULL;
}

// For an uncompressed mode the size is exact; for a compressed one it is a fixed bound of
// 33,177,600 bytes, whatever the mode's width and height.
SampleFormat SampleFormatOf(const CameraMode& mode) {
  const FrameGeometry geometry = GeometryOf(mode);
  // A compressed frame is at most what the producer may send.
  const size_t bytes = IsCompressed(mode.layout) ? size_t(3840) * 2160 * 4 : FrameLayoutBytes(geometry);
  return {geometry, bytes};
}

HRESULT CreateModeMediaType(const CameraMode& mode, dshow::ComPtr<IMFMediaType>& type) {
  HRESULT result = mfsource::Mf().CreateMediaType(type.Put());
  if (FAILED(result)) return result;
  // The denominator starts at 1 because the common branch sets only the numerator: 30 frames a
  // second is stated as 30/1.
  UINT32 rateNumerator = 0, rateDenominator = 1;
  const auto common = std::find_if(std::begin(kCommonModeRates), std::end(kCommonModeRates),
                                   [&](const CommonModeRate& rate) { return rate.interval == mode.interval; });
  if (common != std::end(kCommonModeRates)) {
    // The common rates are stated exactly, as a client compares them.
    rateNumerator = common->perSecond;
  } else {
    result = mfsource::Mf().AverageTimePerFrameToFrameRate(UINT64(mode.interval), &rateNumerator, &rateDenominator);
  }
  IMFMediaType* t = type.Get();
  // From here each step runs only while the earlier ones succeeded, so the first failure is the
  // one returned, and the half-filled type is dropped at the end.
  if (SUCCEEDED(result)) result = t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(result)) result = t->SetGUID(MF_MT_SUBTYPE, MediaSubtypeOf(mode.layout));
  if (SUCCEEDED(result)) result = t->SetUINT64(MF_MT_FRAME_SIZE, Pack(UINT32(mode.width), UINT32(mode.height)));
  if (SUCCEEDED(result)) result = t->SetUINT64(MF_MT_FRAME_RATE, Pack(rateNumerator, rateDenominator));
  if (SUCCEEDED(result)) result = t->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, Pack(1, 1));
  if (SUCCEEDED(result)) result = t->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
  if (SUCCEEDED(result)) result = t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
  // Compressed frames vary in length and have no rows in memory, so they state neither a sample
  // size nor a stride.
  if (!IsCompressed(mode.layout)) {
    const SampleFormat format = SampleFormatOf(mode);
    if (SUCCEEDED(result)) result = t->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, TRUE);
    if (SUCCEEDED(result)) result = t->SetUINT32(MF_MT_SAMPLE_SIZE, UINT32(format.imageSize));
    // A negative stride: the first row in memory is the bottom one.
    const INT32 rowBytes = INT32(RowBytes(mode.layout, mode.width));
    const INT32 stride = IsRgb(mode.layout) ? -rowBytes : rowBytes;
    // The attribute is unsigned, so a negative stride is stored as its two's complement: -2560
    // goes in as 0xFFFFF600.
    if (SUCCEEDED(result)) result = t->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(stride));
  }
  if (FAILED(result)) type.Reset();
  return result;
}

std::optional<CameraMode> ModeOfMediaType(IMFMediaType* type) {
  if (type == nullptr) return std::nullopt;
  GUID major = GUID_NULL, subtype = GUID_NULL;
  UINT64 size = 0;
  if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video) return std::nullopt;
  if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &size))) {
    return std::nullopt;
  }
  const SubtypeRow* row = nullptr;
  for (const SubtypeRow& candidate : kSubtypes) {
    if (candidate.subtype == subtype) row = &candidate;
  }
  if (row == nullptr) return std::nullopt;
  const UINT32 width = UINT32(size >> 32), height = UINT32(size);
  // Compared while still unsigned: a side of 0x80000000 would turn negative as int32_t and slip
  // under the limit.
  if (width > UINT32(kLargestFrameSide) || height > UINT32(kLargestFrameSide)) return std::nullopt;
  CameraMode mode{row->layout, int32_t(width), int32_t(height), kDefaultModeInterval};
  if (!IsUsableGeometry(GeometryOf(mode))) return std::nullopt;
  UINT64 rate = 0;
  // A missing rate, or one with a zero on either side, does not reject the type; the mode keeps
  // the default interval.
  if (FAILED(type->GetUINT64(MF_MT_FRAME_RATE, &rate)) || UINT32(rate) == 0 || (rate >> 32) == 0) return mode;
  // Only a rate written over 1 matches here; 60/2 is converted below instead. If that conversion
  // fails, the default interval stays.
  const auto common = std::find_if(std::begin(kCommonModeRates), std::end(kCommonModeRates),
                                   [&](const CommonModeRate& known) { return Pack(known.perSecond, 1) == rate; });
  UINT64 interval = 0;
  if (common != std::end(kCommonModeRates)) {
    mode.interval = common->interval;  // the interval the type was made from
  } else if (SUCCEEDED(mfsource::Mf().FrameRateToAverageTimePerFrame(UINT32(rate >> 32), UINT32(rate), &interval))) {
    // The frame stream paces 10 ms to 1 s.
    mode.interval = std::clamp<int64_t>(int64_t(interval), kShortestModeInterval, kLongestModeInterval);
  }
  return mode;
}

std::optional<CameraMode> CurrentModeOf(IMFStreamDescriptor* descriptor) {
  dshow::ComPtr<IMFMediaTypeHandler> handler;
  dshow::ComPtr<IMFMediaType> type;
  if (descriptor == nullptr || FAILED(descriptor->GetMediaTypeHandler(handler.Put())) ||
      FAILED(handler->GetCurrentMediaType(type.Put()))) {
    return std::nullopt;
  }
  return ModeOfMediaType(type.Get());
}
