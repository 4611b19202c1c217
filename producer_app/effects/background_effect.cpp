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

#include "producer_app/effects/blend_row.h"
#include "producer_app/effects/box_blur.h"

namespace producer_app {
namespace {

constexpr int kFactor = 4;            // full size to quarter size, per axis
constexpr float kTemporalWeight = 0.6f;  // of a new mask against the kept one
constexpr float kEpsilon = 0.0015f;   // the guided filter's smoothing, on luma 0..1
constexpr float kContrast = 2.f;      // of the refined mask about 0.5
// The blend's luma weights (blend_row.cpp), of 256, on 0..1.
constexpr float kLumaB = 29.f / (256.f * 255.f), kLumaG = 150.f / (256.f * 255.f), kLumaR = 77.f / (256.f * 255.f);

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
  // Block means of the frame, by the scaler's box filter.
  small8_.Resize(w, h);
  libyuv::ARGBScale(frame.bgrx.data(), int(frame.Stride()), frame.width, frame.height, small8_.bgrx.data(),
                    int(small8_.Stride()), w, h, libyuv::kFilterBox);
  small_.resize(count * 3);
  luma_.resize(count);
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* p = &small8_.bgrx[k * 4];
    small_[k * 3] = p[0], small_[k * 3 + 1] = p[1], small_[k * 3 + 2] = p[2];
    luma_[k] = float(p[0]) * kLumaB + float(p[1]) * kLumaG + float(p[2]) * kLumaR;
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
  const VideoFrame* background = &cover_;
  if (kind == EffectKind::kBlur) {
    MakeBlur(blurStrength);
    // The blurred quarter-size background as pixels, scaled up bilinearly.
    small8_.Resize(smallWidth_, smallHeight_);
    for (size_t k = 0; k < size_t(smallWidth_) * smallHeight_; ++k) {
      for (int c = 0; c < 3; ++c) small8_.bgrx[k * 4 + c] = uint8_t(std::clamp(background_[k * 4 + c], 0.f, 255.f) + 0.5f);
      small8_.bgrx[k * 4 + 3] = 255;
    }
    blurred_.Resize(frame.width, frame.height);
    libyuv::ARGBScale(small8_.bgrx.data(), int(small8_.Stride()), smallWidth_, smallHeight_, blurred_.bgrx.data(),
                      int(blurred_.Stride()), frame.width, frame.height, libyuv::kFilterBilinear);
    background = &blurred_;
  } else {
    MakeReplacement(replacement, frame.width, frame.height);
  }

  // The coefficients carried across to the full width on each quarter-size
  // row, then per full-size row down between two of those, then the blend.
  const int w = smallWidth_, h = smallHeight_;
  const std::vector<Tap> columns = Taps(frame.width, w), rows = Taps(frame.height, h);
  const size_t wide = size_t(frame.width);
  acrossA_.resize(wide * h), acrossB_.resize(wide * h);
  for (int y = 0; y < h; ++y) {
    const float* c = &coefficients_[size_t(y) * w * 2];
    float* outA = &acrossA_[size_t(y) * wide];
    float* outB = &acrossB_[size_t(y) * wide];
    for (size_t x = 0; x < wide; ++x) {
      const Tap tx = columns[x];
      const int upper = std::min(tx.lower + 1, w - 1);
      outA[x] = c[tx.lower * 2] + (c[upper * 2] - c[tx.lower * 2]) * tx.upperWeight;
      outB[x] = c[tx.lower * 2 + 1] + (c[upper * 2 + 1] - c[tx.lower * 2 + 1]) * tx.upperWeight;
    }
  }
  wideA_.resize(wide), wideB_.resize(wide);
  for (int y = 0; y < frame.height; ++y) {
    const Tap ty = rows[size_t(y)];
    const size_t upper = size_t(std::min(ty.lower + 1, h - 1));
    const float* a0 = &acrossA_[size_t(ty.lower) * wide];
    const float* a1 = &acrossA_[upper * wide];
    const float* b0 = &acrossB_[size_t(ty.lower) * wide];
    const float* b1 = &acrossB_[upper * wide];
    const float weight = ty.upperWeight;
    float* outA = wideA_.data();
    float* outB = wideB_.data();
    for (size_t x = 0; x < wide; ++x) {
      outA[x] = a0[x] + (a1[x] - a0[x]) * weight;
      outB[x] = b0[x] + (b1[x] - b0[x]) * weight;
    }
    BlendRow(frame.bgrx.data() + size_t(y) * frame.Stride(), background->bgrx.data() + size_t(y) * background->Stride(),
             wideA_.data(), wideB_.data(), frame.width);
  }
}

}  // namespace producer_app
