// The picture in, the mask out (see segmenter.h).
#include "segmentation/segmenter.h"

#include <algorithm>
#include <cstring>

namespace segmentation {

Segmenter::Segmenter(std::unique_ptr<Network> network) : network_(std::move(network)) {
  // SampleRgb writes three floats per pixel and Segment copies one float per pixel at the input's
  // size, so both rely on this check.
  if (network_->InputChannels() != 3 || network_->OutputChannels() != 1 ||
      network_->OutputWidth() != network_->InputWidth() || network_->OutputHeight() != network_->InputHeight()) {
    throw ModelError("the network does not turn a colour picture into a mask of its size");
  }
}

void SampleRgb(const uint8_t* bgrx, int width, int height, size_t stride, int outWidth, int outHeight, float* rgb) {
  constexpr int kPoints = 3;
  // Source columns are worked out once, three per output column, and reused for each row. The
  // table has a fixed size, so `columns` bounds what is filled and line reads are clamped to it.
  int xs[4096 * kPoints];
  const int columns = std::min(outWidth, 4096);
  for (int ox = 0; ox < columns; ++ox) {
    for (int k = 0; k < kPoints; ++k) {
      // Points sit at 1/6, 3/6 and 5/6 of the output pixel. From 640 to 256 wide, pixel 0 gives
      // 0.42, 1.25 and 2.08, so columns 0, 1 and 2. When enlarging, points may fall on the same
      // column.
      const double at = (ox + (k + 0.5) / kPoints) * width / outWidth;
      xs[ox * kPoints + k] = std::min(width - 1, int(at));
    }
  }
  // Nine bytes sum to at most 2295, which this scale brings to 1.
  const float scale = 1.f / (255.f * kPoints * kPoints);
  for (int oy = 0; oy < outHeight; ++oy) {
    const uint8_t* rows[kPoints];
    for (int k = 0; k < kPoints; ++k) {
      const double at = (oy + (k + 0.5) / kPoints) * height / outHeight;
      rows[k] = bgrx + size_t(std::min(height - 1, int(at))) * stride;
    }
    float* out = rgb + size_t(oy) * outWidth * 3;
    for (int ox = 0; ox < outWidth; ++ox) {
      unsigned b = 0, g = 0, r = 0;
      for (int ky = 0; ky < kPoints; ++ky) {
        for (int kx = 0; kx < kPoints; ++kx) {
          const uint8_t* pixel = rows[ky] + size_t(xs[std::min(ox, columns - 1) * kPoints + kx]) * 4;
          b += pixel[0], g += pixel[1], r += pixel[2];
        }
      }
      // Red goes first here, though the source holds blue first; its fourth byte is not read.
      out[ox * 3 + 0] = float(r) * scale;
      out[ox * 3 + 1] = float(g) * scale;
      out[ox * 3 + 2] = float(b) * scale;
    }
  }
}

void Segmenter::Segment(const uint8_t* bgrx, int width, int height, size_t stride, float* mask) {
  SampleRgb(bgrx, width, height, stride, network_->InputWidth(), network_->InputHeight(), network_->Input());
  network_->Run();
  // Copied out because the network's output lasts only until the next Run.
  std::memcpy(mask, network_->Output(), sizeof(float) * size_t(MaskWidth()) * size_t(MaskHeight()));
}

}  // namespace segmentation
