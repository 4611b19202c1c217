/*
 * Turns one header read into a current format, and that format into a list of modes without
 * repeats. FormatOfHeader starts from the fallback and overwrites it only with what the header
 * supplies. BuildModeTable takes the producer's mode from the result and feeds sizes and layouts
 * to a ModeList, whose order of insertion becomes the table's order. Nothing is kept between
 * calls.
 */
#include "stream/mode_table.h"

#include <cstdlib>

#include "exchange/capture_flag.h"

namespace {

// Every uncompressed layout the pin fills, in the order a size offers them.
constexpr PixelLayout kUncompressedLayouts[] = {PixelLayout::Yuy2, PixelLayout::Uyvy,  PixelLayout::Nv12,
                                                PixelLayout::Iyuv, PixelLayout::Rgb24, PixelLayout::Rgb32};

struct CommonSize {
  int32_t width, height;
};
constexpr CommonSize kCommonSizes[] = {{3840, 2160}, {1920, 1080}, {1280, 720}, {960, 540},
                                       {640, 480},   {640, 360},   {320, 240}};

// Keeps modes in the order they first arrive and silently drops unusable geometries and repeats,
// so callers may offer the same size twice.
class ModeList {
 public:
  explicit ModeList(int64_t interval) : interval_(interval) {}
  void Add(PixelLayout layout, int32_t width, int32_t height) {
    // YUV rows are always top-down: only RGB keeps a negative height.
    if (!IsRgb(layout)) height = std::abs(height);
    const StreamMode mode{{layout, width, height}, interval_};
    if (!IsUsableGeometry(mode.geometry)) return;
    for (const StreamMode& known : modes_) {
      if (known == mode) return;
    }
    modes_.push_back(mode);
  }
  // The producer's layout first, when the pin can fill it at every size.
  void AddEveryLayout(PixelLayout first, int32_t width, int32_t height) {
    // A compressed layout is skipped here, as this also runs for sizes the producer does not send.
    if (!IsCompressed(first)) Add(first, width, height);
    for (PixelLayout layout : kUncompressedLayouts) Add(layout, width, height);
  }
  // Gives the list away, so it must be the last call.
  std::vector<StreamMode> Take() { return std::move(modes_); }

 private:
  const int64_t interval_;
  std::vector<StreamMode> modes_;
};

}  // namespace

CurrentFormat RefreshCurrentFormat(FrameRegionReader& reader, DWORD mutexTimeoutMs) {
  // The header is read whatever comes of raising the flag.
  RaiseCaptureFlag(reader.camera(), mutexTimeoutMs);  // the reader's own camera
  return FormatOfHeader(reader.ReadFrameHeader(mutexTimeoutMs));
}

CurrentFormat FormatOfHeader(const std::optional<FrameRegionHeader>& header) {
  CurrentFormat format;  // 1280 x 720 RGB32 at 42 ms
  if (!header) return format;
  // The length is taken even when the geometry is unusable; size, pixel format and interval then
  // stay at the fallback together.
  format.dataLength = header->dataLength;
  if (GeometryOfHeader(*header)) {
    format.pixelFormat = LookupPixelFormat(header->formatCode);
    format.width = header->width;
    format.height = header->height;
    format.frameInterval = IntervalOfHeader(header->frameInterval);
  }
  return format;
}

StreamMode ProducerMode(const CurrentFormat& format) {
  return {{LayoutOf(format.pixelFormat), format.width, format.height}, format.frameInterval};
}

std::vector<StreamMode> BuildModeTable(const CurrentFormat& format) {
  const StreamMode own = ProducerMode(format);
  const PixelLayout layout = own.geometry.layout;
  ModeList modes(own.interval);
  // Puts the producer's own mode at the head even when it is compressed, which AddEveryLayout
  // would leave out. An uncompressed one is offered again by the next call and dropped as a
  // repeat.
  modes.Add(layout, own.geometry.width, own.geometry.height);
  modes.AddEveryLayout(layout, own.geometry.width, own.geometry.height);
  for (const CommonSize& size : kCommonSizes) modes.AddEveryLayout(layout, size.width, size.height);
  return modes.Take();
}

int32_t WidthStep(PixelLayout layout) { return SharesChromaAcrossColumns(layout) ? 2 : 1; }

int32_t HeightStep(PixelLayout layout) { return SharesChromaAcrossRows(layout) ? 2 : 1; }

int64_t IntervalOfHeader(int32_t headerInterval) {
  // An interval out of range is replaced, not clamped: 50000 (5 ms) becomes 420000, not 100000,
  // while both limits themselves pass.
  if (headerInterval < kShortestModeInterval || headerInterval > kLongestModeInterval) return kDefaultModeInterval;
  return headerInterval;
}
