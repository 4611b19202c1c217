// The operators' bodies, written once over a vector type and compiled in
// each kernels_*.cpp for its instruction set. Each file includes this
// inside an anonymous namespace after defining `Vec` (its vector: Load,
// Store, Set, Add, Sub, Mul, Div, MulAdd, Max, Min, Exp, Sum and kWidth),
// so that no function built for one instruction set is shared with
// another. Channels left over after whole vectors take the scalar `Lane`.
// The including file includes <algorithm>, <cmath> and <cstring> first.
// Threads: none of its own.

struct Lane {
  float v;
  static constexpr int kWidth = 1;
  static Lane Load(const float* p) { return {*p}; }
  void Store(float* p) const { *p = v; }
  static Lane Set(float f) { return {f}; }
  static Lane Add(Lane a, Lane b) { return {a.v + b.v}; }
  static Lane Sub(Lane a, Lane b) { return {a.v - b.v}; }
  static Lane Mul(Lane a, Lane b) { return {a.v * b.v}; }
  static Lane Div(Lane a, Lane b) { return {a.v / b.v}; }
  static Lane MulAdd(Lane a, Lane b, Lane c) { return {a.v * b.v + c.v}; }
  // The second operand wins when the comparison is false, NaN included, which is also how the x86
  // max and min instructions behave. Swapping the operands would change what a NaN input gives.
  static Lane Max(Lane a, Lane b) { return {a.v > b.v ? a.v : b.v}; }
  static Lane Min(Lane a, Lane b) { return {a.v < b.v ? a.v : b.v}; }
  static Lane Exp(Lane a) { return {std::exp(a.v)}; }
  static float Sum(Lane a) { return a.v; }
};

// Runs body(V{}, c) over whole vectors of [begin, end), then body(Lane{}, c) for the rest.
template <class V, class Body>
inline void ForChannels(int begin, int end, Body&& body) {
  // With 21 channels and a width of 8, the vector body runs at 0 and 8 and the Lane body at 16 to
  // 20. A body may therefore load and store kWidth floats at c without passing the end.
  int c = begin;
  for (; c + V::kWidth <= end; c += V::kWidth) body(V{}, c);
  for (; c < end; ++c) body(Lane{}, c);
}

template <class V>
inline V Activate(V x, segmentation::Activation activation) {
  using segmentation::Activation;
  // The lower bound is applied before the upper one. Works for vectors and for Lane alike, so
  // leftovers are clamped as whole vectors are.
  switch (activation) {
    case Activation::kNone: return x;
    case Activation::kRelu: return V::Max(x, V::Set(0.f));
    case Activation::kRelu6: return V::Min(V::Max(x, V::Set(0.f)), V::Set(6.f));
    case Activation::kReluN1To1: return V::Min(V::Max(x, V::Set(-1.f)), V::Set(1.f));
  }
  return x;
}

// N vectors of output channels from `first` for one output pixel.
template <class V, int N>
void ConvBlock(const segmentation::Spatial& s, const float* in, const float* weights, const float* bias, int oy,
               int ox, int first, float* out) {
  // Rows of weights are `packed` floats apart, not outC. The zero padding is what lets the last
  // vector load past outC, as long as V::kWidth divides kChannelPadding.
  const int packed = segmentation::PackedChannels(s.outC);
  V acc[N];
  // The sums start from the bias and stay in N local vectors over the whole kernel; memory is
  // written once, after the last tap.
  for (int j = 0; j < N; ++j) acc[j] = V::Load(bias + first + j * V::kWidth);
  for (int ky = 0; ky < s.kernelH; ++ky) {
    const int iy = oy * s.strideH - s.padTop + ky * s.dilationH;
    // A tap on the padding is skipped, which equals multiplying by zero. With stride 2 and padTop
    // 1, output row 0 and ky 0 give iy = -1.
    if (iy < 0 || iy >= s.inH) continue;
    for (int kx = 0; kx < s.kernelW; ++kx) {
      const int ix = ox * s.strideW - s.padLeft + kx * s.dilationW;
      if (ix < 0 || ix >= s.inW) continue;
      const float* source = in + (size_t(iy) * s.inW + ix) * s.inC;
      // Each tap owns inC rows of packed weights, and `first` selects this block's output
      // channels. With kernelW 3, inC 2 and packed 8, tap (1, 2) starts at 5 * 2 * 8 = 80, plus
      // first.
      const float* tap = weights + size_t(ky * s.kernelW + kx) * s.inC * packed + first;
      for (int ic = 0; ic < s.inC; ++ic) {
        const V x = V::Set(source[ic]);
        const float* row = tap + size_t(ic) * packed;
        for (int j = 0; j < N; ++j) acc[j] = V::MulAdd(x, V::Load(row + j * V::kWidth), acc[j]);
      }
    }
  }
  for (int j = 0; j < N; ++j) Activate(acc[j], s.activation).Store(out + j * V::kWidth);
}

template <class V>
void ConvImpl(const segmentation::Spatial& s, const float* in, const float* weights, const float* bias, float* out) {
  constexpr int kMaxBlock = 4;
  // Room for the largest block at the widest vector, 8 floats; a wider V would need a larger
  // buffer.
  float spill[kMaxBlock * 8];
  for (int oy = 0; oy < s.outH; ++oy) {
    for (int ox = 0; ox < s.outW; ++ox) {
      float* pixel = out + (size_t(oy) * s.outW + ox) * s.outC;
      for (int first = 0; first < s.outC; first += kMaxBlock * V::kWidth) {
        // Rounds the remaining channels up to whole vectors, at most four. With outC 21 and width
        // 8 this gives 3 vectors, or 24 floats: too many for the pixel, so they go to spill and
        // only 21 are copied. Writing them directly would run over the next pixel or past the end
        // of the output.
        const int vectors = std::min(kMaxBlock, (s.outC - first + V::kWidth - 1) / V::kWidth);
        const bool whole = first + vectors * V::kWidth <= s.outC;
        float* target = whole ? pixel + first : spill;
        switch (vectors) {
          case 1: ConvBlock<V, 1>(s, in, weights, bias, oy, ox, first, target); break;
          case 2: ConvBlock<V, 2>(s, in, weights, bias, oy, ox, first, target); break;
          case 3: ConvBlock<V, 3>(s, in, weights, bias, oy, ox, first, target); break;
          default: ConvBlock<V, 4>(s, in, weights, bias, oy, ox, first, target); break;
        }
        // Only the last block of a pixel can be partial, so the copy takes all the channels that
        // remain.
        if (!whole) std::memcpy(pixel + first, spill, sizeof(float) * size_t(s.outC - first));
      }
    }
  }
}

template <class V>
void DepthwiseImpl(const segmentation::Spatial& s, const float* in, const float* weights, const float* bias,
                   float* out) {
  const int channels = s.outC;
  for (int oy = 0; oy < s.outH; ++oy) {
    for (int ox = 0; ox < s.outW; ++ox) {
      float* pixel = out + (size_t(oy) * s.outW + ox) * channels;
      // These weights and bias have no padding, unlike those of ConvImpl, so the leftover channels
      // go one by one through Lane instead of through a spill buffer.
      ForChannels<V>(0, channels, [&](auto lanes, int c) {
        using W = decltype(lanes);
        W acc = W::Load(bias + c);
        for (int ky = 0; ky < s.kernelH; ++ky) {
          const int iy = oy * s.strideH - s.padTop + ky * s.dilationH;
          if (iy < 0 || iy >= s.inH) continue;
          for (int kx = 0; kx < s.kernelW; ++kx) {
            const int ix = ox * s.strideW - s.padLeft + kx * s.dilationW;
            if (ix < 0 || ix >= s.inW) continue;
            // Channel c of the input meets only channel c of the weights, so input, weights and
            // output all advance together and no loop over input channels is needed.
            acc = W::MulAdd(W::Load(in + (size_t(iy) * s.inW + ix) * channels + c),
                            W::Load(weights + size_t(ky * s.kernelW + kx) * channels + c), acc);
          }
        }
        Activate(acc, s.activation).Store(pixel + c);
      });
    }
  }
}

template <class V>
void TransposeConvImpl(const segmentation::Spatial& s, const float* in, const float* weights, const float* bias,
                       float* out) {
  for (int oy = 0; oy < s.outH; ++oy) {
    for (int ox = 0; ox < s.outW; ++ox) {
      for (int o = 0; o < s.outC; ++o) {
        // The weights keep the input channels side by side, so the vectors run over inC and are
        // summed into one output value. `acc` gathers whole vectors and `rest` the channels left
        // over.
        V acc = V::Set(0.f);
        float rest = 0.f;
        for (int ky = 0; ky < s.kernelH; ++ky) {
          // Works backwards from the output pixel to the inputs that reach it, so each output is
          // written once and needs no clearing first. With stride 2, no padding and a 3-row
          // kernel, output row 3 gets only ky = 1, from input row 1; ky 0 and 2 give odd values of
          // ty. The negative test comes first because a negative multiple of the stride would pass
          // the remainder test.
          const int ty = oy + s.padTop - ky;
          if (ty < 0 || ty % s.strideH != 0 || ty / s.strideH >= s.inH) continue;
          for (int kx = 0; kx < s.kernelW; ++kx) {
            const int tx = ox + s.padLeft - kx;
            if (tx < 0 || tx % s.strideW != 0 || tx / s.strideW >= s.inW) continue;
            const float* source = in + (size_t(ty / s.strideH) * s.inW + tx / s.strideW) * s.inC;
            const float* tap = weights + ((size_t(o) * s.kernelH + ky) * s.kernelW + kx) * s.inC;
            int i = 0;
            for (; i + V::kWidth <= s.inC; i += V::kWidth) acc = V::MulAdd(V::Load(source + i), V::Load(tap + i), acc);
            for (; i < s.inC; ++i) rest += source[i] * tap[i];
          }
        }
        // The bias is added once per output value, after all taps, and the activation sees the
        // full sum.
        const float value = bias[o] + V::Sum(acc) + rest;
        out[(size_t(oy) * s.outW + ox) * s.outC + o] = Activate(Lane{value}, s.activation).v;
      }
    }
  }
}

template <class V>
void AveragePoolImpl(const segmentation::Spatial& s, const float* in, float* out) {
  const int channels = s.outC;
  for (int oy = 0; oy < s.outH; ++oy) {
    const int y0 = oy * s.strideH - s.padTop;
    // The window is cut to the input, so padding counts in neither the sum nor the divisor. A 3x3
    // window with padding 1 covers 2 rows and 2 columns at the top left corner and divides by 4.
    const int yBegin = std::max(y0, 0), yEnd = std::min(y0 + s.kernelH, s.inH);
    for (int ox = 0; ox < s.outW; ++ox) {
      const int x0 = ox * s.strideW - s.padLeft;
      const int xBegin = std::max(x0, 0), xEnd = std::min(x0 + s.kernelW, s.inW);
      const float count = float(std::max(0, yEnd - yBegin) * std::max(0, xEnd - xBegin));
      float* pixel = out + (size_t(oy) * s.outW + ox) * channels;
      ForChannels<V>(0, channels, [&](auto lanes, int c) {
        using W = decltype(lanes);
        W sum = W::Set(0.f);
        for (int y = yBegin; y < yEnd; ++y) {
          for (int x = xBegin; x < xEnd; ++x) sum = W::Add(sum, W::Load(in + (size_t(y) * s.inW + x) * channels + c));
        }
        // A window wholly outside the input has a count of 0; it yields 0 before the activation
        // rather than dividing by zero.
        const W mean = count > 0.f ? W::Div(sum, W::Set(count)) : W::Set(0.f);
        Activate(mean, s.activation).Store(pixel + c);
      });
    }
  }
}

template <class V>
void GlobalAverageImpl(const float* in, int pixels, int channels, float* out) {
  // Walks all pixels once per group of channels, so a single vector holds the running sum.
  // `pixels` must be at least 1, or the division is 0 / 0.
  ForChannels<V>(0, channels, [&](auto lanes, int c) {
    using W = decltype(lanes);
    W sum = W::Set(0.f);
    for (int p = 0; p < pixels; ++p) sum = W::Add(sum, W::Load(in + size_t(p) * channels + c));
    W::Div(sum, W::Set(float(pixels))).Store(out + c);
  });
}

template <class W>
inline W UnaryValue(segmentation::UnaryKind kind, W x) {
  using segmentation::UnaryKind;
  switch (kind) {
    case UnaryKind::kRelu: return W::Max(x, W::Set(0.f));
    case UnaryKind::kRelu6: return W::Min(W::Max(x, W::Set(0.f)), W::Set(6.f));
    case UnaryKind::kHardSwish:
      // x * clamp(x + 3, 0, 6) / 6: -3 and below give 0, 1 gives 4 / 6, and from 3 upwards x comes
      // back apart from rounding.
      return W::Mul(W::Mul(x, W::Min(W::Max(W::Add(x, W::Set(3.f)), W::Set(0.f)), W::Set(6.f))), W::Set(1.f / 6.f));
    case UnaryKind::kLogistic:
      // 1 / (1 + e^-x), with -x formed as 0 - x because the vector types have no negation.
      return W::Div(W::Set(1.f), W::Add(W::Set(1.f), W::Exp(W::Sub(W::Set(0.f), x))));
  }
  return x;
}

// Runs body over [0, count) in slices no longer than an int holds.
template <class V, class Body>
inline void ForElements(size_t count, Body&& body) {
  // A multiple of the vector widths used here, so only the last slice can leave elements for Lane.
  // It also leaves room for the int index plus a vector width without overflow.
  constexpr size_t kSlice = size_t(1) << 30;
  for (size_t begin = 0; begin < count; begin += kSlice) {
    const int length = int(std::min(kSlice, count - begin));
    ForChannels<V>(0, length, [&](auto lanes, int i) { body(lanes, begin + size_t(i)); });
  }
}

template <class V>
void UnaryImpl(segmentation::UnaryKind kind, const float* in, float* out, size_t count) {
  ForElements<V>(count, [&](auto lanes, size_t i) {
    using W = decltype(lanes);
    // Each element is loaded before the same index is stored, so `out` may be `in` itself, but not
    // a shifted overlap of it.
    UnaryValue(kind, W::Load(in + i)).Store(out + i);
  });
}

template <class W>
inline W BinaryValue(segmentation::BinaryKind kind, W a, W b) {
  return kind == segmentation::BinaryKind::kAdd ? W::Add(a, b) : W::Mul(a, b);
}

template <class V>
void BinaryImpl(segmentation::BinaryKind kind, segmentation::Activation activation, const float* a, const float* b,
                bool bPerChannel, float* out, int pixels, int channels) {
  // With b as large as a, pixels and channels form one flat run, so at most the tail of the whole
  // tensor goes through Lane, not the tail of every pixel.
  if (!bPerChannel) {
    ForElements<V>(size_t(pixels) * size_t(channels), [&](auto lanes, size_t i) {
      using W = decltype(lanes);
      Activate(BinaryValue(kind, W::Load(a + i), W::Load(b + i)), activation).Store(out + i);
    });
    return;
  }
  for (int p = 0; p < pixels; ++p) {
    const size_t row = size_t(p) * channels;
    ForChannels<V>(0, channels, [&](auto lanes, int c) {
      using W = decltype(lanes);
      // b starts again at channel 0 for each pixel, so `out` must not overlap it here: the first
      // pixel's results would change the operand of the next.
      Activate(BinaryValue(kind, W::Load(a + row + c), W::Load(b + c)), activation).Store(out + row + c);
    });
  }
}

// Where output row or column `index` samples the input: the two neighbours and the weight of the second.
struct Sample {
  int lower, upper;
  float fraction;
};

inline Sample SampleAt(int index, int inSize, int outSize, bool alignCorners, bool halfPixelCenters) {
  // Aligned corners map the last output onto the last input: 3 to 5 gives a scale of 2 / 4, and
  // index 4 lands on 2. A single output has no second corner, so it uses the plain ratio and
  // avoids dividing by zero.
  const float scale = alignCorners && outSize > 1 ? float(inSize - 1) / float(outSize - 1)
                                                  : float(inSize) / float(outSize);
  // Resizing 4 to 8 with half-pixel centers, index 1 gives 1.5 * 0.5 - 0.5 = 0.25: neighbours 0
  // and 1, fraction 0.25.
  const float position = halfPixelCenters ? (float(index) + 0.5f) * scale - 0.5f : float(index) * scale;
  const int lower = std::max(int(std::floor(position)), 0);
  const int upper = std::min(int(std::ceil(position)), inSize - 1);
  // The fraction may be negative at the first edge: index 0 of that resize gives -0.25. Both
  // neighbours are then pixel 0 and their weights still add up to 1, so the edge value comes out
  // unchanged. The far edge works the same way at 3.25.
  return {std::min(lower, inSize - 1), upper, position - float(lower)};
}

template <class V>
void ResizeBilinearImpl(const segmentation::Spatial& s, bool alignCorners, bool halfPixelCenters, const float* in,
                        float* out) {
  const int channels = s.outC;
  for (int oy = 0; oy < s.outH; ++oy) {
    const Sample y = SampleAt(oy, s.inH, s.outH, alignCorners, halfPixelCenters);
    for (int ox = 0; ox < s.outW; ++ox) {
      const Sample x = SampleAt(ox, s.inW, s.outW, alignCorners, halfPixelCenters);
      // The four weights are products of the row and column fractions and sum to 1, apart from
      // rounding. They are the same for all channels of the pixel, so they are computed once,
      // outside the channel loop.
      const float w00 = (1.f - y.fraction) * (1.f - x.fraction), w01 = (1.f - y.fraction) * x.fraction;
      const float w10 = y.fraction * (1.f - x.fraction), w11 = y.fraction * x.fraction;
      // The channel step is outC for the input as well, so inC must equal it.
      const float* p00 = in + (size_t(y.lower) * s.inW + x.lower) * channels;
      const float* p01 = in + (size_t(y.lower) * s.inW + x.upper) * channels;
      const float* p10 = in + (size_t(y.upper) * s.inW + x.lower) * channels;
      const float* p11 = in + (size_t(y.upper) * s.inW + x.upper) * channels;
      float* pixel = out + (size_t(oy) * s.outW + ox) * channels;
      ForChannels<V>(0, channels, [&](auto lanes, int c) {
        using W = decltype(lanes);
        W sum = W::Mul(W::Load(p00 + c), W::Set(w00));
        sum = W::MulAdd(W::Load(p01 + c), W::Set(w01), sum);
        sum = W::MulAdd(W::Load(p10 + c), W::Set(w10), sum);
        sum = W::MulAdd(W::Load(p11 + c), W::Set(w11), sum);
        sum.Store(pixel + c);
      });
    }
  }
}

template <class V>
segmentation::KernelTable MakeKernelTable(const char* name) {
  // The order must follow the fields of KernelTable. The three convolutions share one signature,
  // so swapping them would still compile and silently run the wrong operator.
  return {name,
          &ConvImpl<V>,
          &DepthwiseImpl<V>,
          &TransposeConvImpl<V>,
          &AveragePoolImpl<V>,
          &GlobalAverageImpl<V>,
          &UnaryImpl<V>,
          &BinaryImpl<V>,
          &ResizeBilinearImpl<V>};
}
