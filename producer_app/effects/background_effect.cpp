// The effect's steps (see background_effect.h): the frame averaged down to
// the quarter size; there the mask is taken up from the network's size and
// refined by the guided filter (per pixel, alpha = a * luma + b, a and b
// the window's least-squares fit of the mask to the luma, then a contrast
// about one half), and the
// background blurred with the person weighted out; then, per full-size
// row, a, b and the background are interpolated up and blended.
#include "producer_app/effects/background_effect.h"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "producer_app/effects/box_blur.h"

namespace producer_app {
namespace {

constexpr int kFactor = 4;            // full size to quarter size, per axis
constexpr float kTemporalWeight = 0.6f;  // of a new mask against the kept one
constexpr float kEpsilon = 0.0015f;   // the guided filter's smoothing, on luma 0..1
constexpr float kContrast = 2.f;      // of the refined mask about 0.5
constexpr float kLumaB = 0.114f / 255.f, kLumaG = 0.587f / 255.f, kLumaR = 0.299f / 255.f;

// Where full-size index i samples a plane of `small` samples made by
// averaging blocks of `factor`: the lower neighbour and its weight.
struct Tap {
  int lower;
  float upperWeight;
};
std::vector<Tap> Taps(int full, int small) {
  std::vector<Tap> taps(static_cast<size_t>(full));
  const float scale = float(small) / float(full);
  for (int i = 0; i < full; ++i) {
    const float at = std::max(0.f, (float(i) + 0.5f) * scale - 0.5f);
    const int lower = std::min(int(at), small - 1);
    taps[size_t(i)] = {lower, lower + 1 < small ? at - float(lower) : 0.f};
  }
  return taps;
}

}  // namespace

void BackgroundEffect::SetMask(const float* mask, int width, int height) {
  const size_t count = size_t(width) * size_t(height);
  if (width != maskWidth_ || height != maskHeight_ || mask_.size() != count) {
    mask_.assign(mask, mask + count);
    maskWidth_ = width, maskHeight_ = height;
    return;
  }
  for (size_t i = 0; i < count; ++i) mask_[i] += kTemporalWeight * (mask[i] - mask_[i]);
}

void BackgroundEffect::Refine(const VideoFrame& frame) {
  const int w = smallWidth_ = std::max(1, frame.width / kFactor);
  const int h = smallHeight_ = std::max(1, frame.height / kFactor);
  const size_t count = size_t(w) * h;
  small_.assign(count * 3, 0.f);
  luma_.resize(count);
  // Block means of the frame (the last blocks take in the rows and columns left over).
  for (int y = 0; y < h; ++y) {
    const int y0 = y * frame.height / h, y1 = (y + 1) * frame.height / h;
    for (int x = 0; x < w; ++x) {
      const int x0 = x * frame.width / w, x1 = (x + 1) * frame.width / w;
      unsigned b = 0, g = 0, r = 0;
      for (int yy = y0; yy < y1; ++yy) {
        const uint8_t* p = frame.bgrx.data() + size_t(yy) * frame.Stride() + size_t(x0) * 4;
        for (int xx = x0; xx < x1; ++xx, p += 4) b += p[0], g += p[1], r += p[2];
      }
      const float n = float((y1 - y0) * (x1 - x0));
      float* s = &small_[(size_t(y) * w + x) * 3];
      s[0] = float(b) / n, s[1] = float(g) / n, s[2] = float(r) / n;
      luma_[size_t(y) * w + x] = s[0] * kLumaB + s[1] * kLumaG + s[2] * kLumaR;
    }
  }
  // The mask at the quarter size (stretched over the whole frame, as the
  // network saw it), with the guide's statistics: I, p, I p, I I.
  work_.resize(count * 4);
  const std::vector<Tap> columns = Taps(w, maskWidth_), rows = Taps(h, maskHeight_);
  for (int y = 0; y < h; ++y) {
    const Tap ty = rows[size_t(y)];
    const float* m0 = mask_.data() + size_t(ty.lower) * maskWidth_;
    const float* m1 = mask_.data() + size_t(std::min(ty.lower + 1, maskHeight_ - 1)) * maskWidth_;
    for (int x = 0; x < w; ++x) {
      const Tap tx = columns[size_t(x)];
      const int x1 = std::min(tx.lower + 1, maskWidth_ - 1);
      const float top = m0[tx.lower] + (m0[x1] - m0[tx.lower]) * tx.upperWeight;
      const float bottom = m1[tx.lower] + (m1[x1] - m1[tx.lower]) * tx.upperWeight;
      const float p = top + (bottom - top) * ty.upperWeight;
      const float i = luma_[size_t(y) * w + x];
      float* s = &work_[(size_t(y) * w + x) * 4];
      s[0] = i, s[1] = p, s[2] = i * p, s[3] = i * i;
    }
  }
  const int radius = std::max(2, w / 80);
  BoxFilter(work_.data(), w, h, 4, radius, scratch_);
  coefficients_.resize(count * 2);
  for (size_t k = 0; k < count; ++k) {
    const float* s = &work_[k * 4];
    const float variance = s[3] - s[0] * s[0], covariance = s[2] - s[0] * s[1];
    const float a = covariance / (variance + kEpsilon);
    // The fit, then its contrast doubled about one half: the guided
    // filter keeps each side's local mean of the mask, and a mask's
    // soft ramp would leave a person's edge half seen through.
    coefficients_[k * 2] = kContrast * a;
    coefficients_[k * 2 + 1] = kContrast * (s[1] - a * s[0]) + 0.5f * (1.f - kContrast);
  }
  BoxFilter(coefficients_.data(), w, h, 2, radius, scratch_);
}

void BackgroundEffect::MakeBlur(int blurStrength) {
  // The background's colours weighted by how little of the person each
  // pixel holds, blurred, then divided by the blurred weight: the person's
  // colours do not spread into the background around them.
  const size_t count = size_t(smallWidth_) * smallHeight_;
  background_.resize(count * 4);
  for (size_t k = 0; k < count; ++k) {
    const float alpha = std::clamp(coefficients_[k * 2] * luma_[k] + coefficients_[k * 2 + 1], 0.f, 1.f);
    const float weight = 1.f - alpha + 1e-3f;
    background_[k * 4] = small_[k * 3] * weight;
    background_[k * 4 + 1] = small_[k * 3 + 1] * weight;
    background_[k * 4 + 2] = small_[k * 3 + 2] * weight;
    background_[k * 4 + 3] = weight;
  }
  const int strength = std::clamp(blurStrength, EffectChoice::kMinStrength, EffectChoice::kMaxStrength);
  const int radius = std::max(1, strength * smallWidth_ / 320);
  for (int pass = 0; pass < 3; ++pass) BoxFilter(background_.data(), smallWidth_, smallHeight_, 4, radius, scratch_);
  for (size_t k = 0; k < count; ++k) {
    const float inverse = 1.f / background_[k * 4 + 3];
    for (int c = 0; c < 3; ++c) background_[k * 4 + c] *= inverse;
  }
}

void BackgroundEffect::MakeReplacement(const VideoFrame& replacement, int width, int height) {
  if (cover_.width == width && cover_.height == height && coverSource_ == replacement.sequence &&
      coverPixels_ == replacement.bgrx.data()) {
    return;
  }
  cover_.Resize(width, height);
  coverSource_ = replacement.sequence;
  coverPixels_ = replacement.bgrx.data();
  if (replacement.Empty()) {
    std::fill(cover_.bgrx.begin(), cover_.bgrx.end(), uint8_t(0));
    return;
  }
  // The largest part of the picture with the frame's aspect, centred.
  int cropWidth = replacement.width, cropHeight = replacement.height;
  if (int64_t(cropWidth) * height > int64_t(cropHeight) * width) {
    cropWidth = std::max(1, int(int64_t(cropHeight) * width / height));
  } else {
    cropHeight = std::max(1, int(int64_t(cropWidth) * height / width));
  }
  const int left = (replacement.width - cropWidth) / 2, top = (replacement.height - cropHeight) / 2;
  libyuv::ARGBScale(replacement.bgrx.data() + size_t(top) * replacement.Stride() + size_t(left) * 4,
                    int(replacement.Stride()), cropWidth, cropHeight, cover_.bgrx.data(), int(cover_.Stride()), width,
                    height, libyuv::kFilterBox);
}

void BackgroundEffect::Apply(EffectKind kind, int blurStrength, const VideoFrame& replacement, VideoFrame& frame) {
  if (kind == EffectKind::kNone || frame.Empty()) return;
  if (mask_.empty()) {
    const float none = 0.f;
    SetMask(&none, 1, 1);
  }
  Refine(frame);
  if (kind == EffectKind::kBlur) MakeBlur(blurStrength);
  else MakeReplacement(replacement, frame.width, frame.height);

  const int w = smallWidth_, h = smallHeight_;
  const std::vector<Tap> columns = Taps(frame.width, w), rows = Taps(frame.height, h);
  // Per row: the quarter-size planes interpolated down, then across.
  std::vector<float>& row = scratch_;
  row.resize(size_t(w) * 5);
  std::vector<float> wide(size_t(frame.width) * 5);
  const int planes = kind == EffectKind::kBlur ? 5 : 2;
  for (int y = 0; y < frame.height; ++y) {
    const Tap ty = rows[size_t(y)];
    const size_t r0 = size_t(ty.lower) * w, r1 = size_t(std::min(ty.lower + 1, h - 1)) * w;
    for (int x = 0; x < w; ++x) {
      const float* c0 = &coefficients_[(r0 + x) * 2];
      const float* c1 = &coefficients_[(r1 + x) * 2];
      float* out = &row[size_t(x) * 5];
      out[0] = c0[0] + (c1[0] - c0[0]) * ty.upperWeight;
      out[1] = c0[1] + (c1[1] - c0[1]) * ty.upperWeight;
      if (planes == 5) {
        const float* b0 = &background_[(r0 + x) * 4];
        const float* b1 = &background_[(r1 + x) * 4];
        for (int c = 0; c < 3; ++c) out[2 + c] = b0[c] + (b1[c] - b0[c]) * ty.upperWeight;
      }
    }
    for (int x = 0; x < frame.width; ++x) {
      const Tap tx = columns[size_t(x)];
      const float* a = &row[size_t(tx.lower) * 5];
      const float* b = &row[size_t(std::min(tx.lower + 1, w - 1)) * 5];
      float* out = &wide[size_t(x) * 5];
      for (int c = 0; c < planes; ++c) out[c] = a[c] + (b[c] - a[c]) * tx.upperWeight;
    }
    uint8_t* pixel = frame.bgrx.data() + size_t(y) * frame.Stride();
    const uint8_t* cover = kind == EffectKind::kReplace ? cover_.bgrx.data() + size_t(y) * cover_.Stride() : nullptr;
    for (int x = 0; x < frame.width; ++x, pixel += 4) {
      const float* v = &wide[size_t(x) * 5];
      const float luma = pixel[0] * kLumaB + pixel[1] * kLumaG + pixel[2] * kLumaR;
      const float alpha = std::clamp(v[0] * luma + v[1], 0.f, 1.f);
      for (int c = 0; c < 3; ++c) {
        const float back = cover != nullptr ? float(cover[size_t(x) * 4 + c]) : v[2 + c];
        pixel[c] = uint8_t(back + (float(pixel[c]) - back) * alpha + 0.5f);
      }
    }
  }
}

}  // namespace producer_app
