// Each operator, in every build this CPU runs (portable, SSE2, AVX2),
// against a plain loop written from the operator's definition, on a table
// of shapes: odd sizes, channel counts that leave a remainder after whole
// vectors, strides, dilations and paddings on either side.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "segmentation/kernels.h"

namespace segmentation {
namespace {

// Fills a vector from a small linear congruential generator, so a given seed yields the same
// values on each run and for each kernel table, and a failing case can be repeated. Callers pass a
// different seed for input, weights and bias, which keeps those from being copies of one sequence.
std::vector<float> Random(size_t count, float low, float high, uint32_t seed) {
  std::vector<float> values(count);
  for (float& value : values) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; a signed seed would
    // overflow with undefined behaviour.
    seed = seed * 1664525u + 1013904223u;
    // Dropping the low 8 bits, the least random ones of such a generator, leaves 24 bits, which a
    // float holds exactly. Divided by 2^24 they give a fraction from 0 to just under 1, then
    // scaled to the range: with low -1 and high 1, a shifted seed of 2^23 becomes 0.
    value = low + (high - low) * float(seed >> 8) / float(1u << 24);
  }
  return values;
}

// The portable table is added unconditionally, so the loops over this list run at least once. The
// vector builds join only when the CPU reports support, because calling them elsewhere would stop
// the process on an illegal instruction.
std::vector<const KernelTable*> Tables() {
  std::vector<const KernelTable*> tables{&PortableKernels()};
  if (CpuHasSse2()) tables.push_back(&Sse2Kernels());
  if (CpuHasAvx2()) tables.push_back(&Avx2Kernels());
  return tables;
}

// A failed ASSERT returns from this helper, not from the test that called it. So a bad case
// reports its first differing element and the test moves on to the next case. The size check comes
// first because the loop indexes both vectors by the expected length.
void ExpectClose(const std::vector<float>& expected, const std::vector<float>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // The tolerance is absolute near zero and relative for large values: an expected 0 may be off
    // by 1e-4, an expected 9 by 1e-3. A purely relative bound would demand exact zeros.
    ASSERT_NEAR(expected[i], actual[i], 1e-4 * (1.0 + std::fabs(expected[i]))) << "at " << i;
  }
}

// The reference for the activation fused into an operator, applied to the finished sum. Values
// outside the range are clamped, so kReluN1To1 turns -1.7 into -1; kNone falls to the default and
// passes x through.
float Act(float x, Activation activation) {
  switch (activation) {
    case Activation::kRelu: return std::max(x, 0.f);
    case Activation::kRelu6: return std::min(std::max(x, 0.f), 6.f);
    case Activation::kReluN1To1: return std::min(std::max(x, -1.f), 1.f);
    default: return x;
  }
}

// One row of the tables for convolution, depthwise convolution and average pooling. Stride and
// dilation hold for both axes, and padding is given for top and left only, because Geometry puts
// the same amount on the opposite side. Depthwise and pooling rows need inC equal to outC.
struct Case {
  int inH, inW, inC, outC, kernelH, kernelW, stride, dilation, padTop, padLeft;
  Activation activation;
};

Spatial Geometry(const Case& c) {
  Spatial s;
  s.inH = c.inH, s.inW = c.inW, s.inC = c.inC, s.outC = c.outC;
  s.kernelH = c.kernelH, s.kernelW = c.kernelW, s.strideH = s.strideW = c.stride;
  s.dilationH = s.dilationW = c.dilation, s.padTop = c.padTop, s.padLeft = c.padLeft;
  // The dilated kernel covers (kernel - 1) * dilation + 1 rows, and the division drops a last step
  // that does not fit. The first convolution case has height 7, padding 1, kernel 3 and stride 2:
  // (7 + 2 - 2 - 1) / 2 + 1 = 4. The padded input must hold the kernel at least once, since
  // integer division rounds toward zero and a numerator of -1 with stride 2 would still yield 1.
  s.outH = (c.inH + 2 * c.padTop - (c.kernelH - 1) * c.dilation - 1) / c.stride + 1;
  s.outW = (c.inW + 2 * c.padLeft - (c.kernelW - 1) * c.dilation - 1) / c.stride + 1;
  s.activation = c.activation;
  return s;
}

// Output counts 8, 16, 24 and 72 are multiples of eight, while 1, 5, 19 and 33 are not. The 6 x 7
// row combines stride, dilation and unequal paddings, and the 10 x 3 row strides by 3 with a
// kernel one column wide, so two input columns are never read.
const Case kConvCases[] = {
    {7, 5, 3, 5, 3, 3, 2, 1, 1, 1, Activation::kNone},    {8, 8, 16, 16, 1, 1, 1, 1, 0, 0, Activation::kNone},
    {9, 11, 13, 19, 3, 3, 1, 1, 0, 0, Activation::kRelu}, {6, 7, 4, 33, 3, 3, 2, 2, 2, 1, Activation::kRelu6},
    {1, 1, 24, 8, 1, 1, 1, 1, 0, 0, Activation::kNone},   {5, 5, 8, 24, 5, 5, 1, 1, 2, 2, Activation::kReluN1To1},
    {10, 3, 7, 1, 3, 1, 3, 1, 1, 0, Activation::kNone},   {12, 9, 3, 72, 3, 3, 2, 1, 0, 1, Activation::kNone},
};

// Computes each output directly from the sum over kernel and input channels, then hands the same
// weights to the kernel in the packed layout it takes. The reference reads the unpacked weights,
// so a mistake in the packing shows up as a mismatch too.
TEST(Kernels, ConvolutionMatchesItsDefinition) {
  for (const KernelTable* table : Tables()) {
    for (const Case& c : kConvCases) {
      // ExpectClose reports just an index, so the trace adds which build and which shape failed.
      SCOPED_TRACE(std::string(table->name) + " conv " + std::to_string(c.inH) + "x" + std::to_string(c.inW) + "x" +
                   std::to_string(c.inC) + " -> " + std::to_string(c.outC));
      const Spatial s = Geometry(c);
      const auto in = Random(size_t(c.inH) * c.inW * c.inC, -1, 1, 1);
      const auto weights = Random(size_t(c.outC) * c.kernelH * c.kernelW * c.inC, -1, 1, 2);  // [o][ky][kx][i]
      const auto bias = Random(size_t(c.outC), -1, 1, 3);
      std::vector<float> expected(size_t(s.outH) * s.outW * c.outC);
      for (int oy = 0; oy < s.outH; ++oy)
        for (int ox = 0; ox < s.outW; ++ox)
          for (int o = 0; o < c.outC; ++o) {
            // Summing in double keeps the reference's own rounding far below the tolerance, so a
            // difference can be put down to the kernel under test.
            double sum = bias[size_t(o)];
            for (int ky = 0; ky < c.kernelH; ++ky)
              for (int kx = 0; kx < c.kernelW; ++kx) {
                // The input row this tap reads, which may lie in the padding. With stride 2,
                // padding 2 and dilation 2 on an input 6 high, output row 0 reads rows -2, 0 and
                // 2, and output row 2 reads 2, 4 and 6; rows -2 and 6 are outside.
                const int iy = oy * c.stride - c.padTop + ky * c.dilation;
                const int ix = ox * c.stride - c.padLeft + kx * c.dilation;
                // Padding counts as zeros, so skipping such a tap gives the same sum as adding its
                // product, and keeps the index below inside the input.
                if (iy < 0 || ix < 0 || iy >= c.inH || ix >= c.inW) continue;
                for (int i = 0; i < c.inC; ++i) {
                  sum += double(in[(size_t(iy) * c.inW + ix) * c.inC + i]) *
                         weights[((size_t(o) * c.kernelH + ky) * c.kernelW + kx) * c.inC + i];
                }
              }
            expected[(size_t(oy) * s.outW + ox) * c.outC + o] = Act(float(sum), c.activation);
          }
      // The packed count must be at least outC for the copy below to stay in bounds. Lanes beyond
      // outC keep the zeros the vector is filled with, so they add nothing.
      const int packed = PackedChannels(c.outC);
      std::vector<float> packedWeights(size_t(c.kernelH) * c.kernelW * c.inC * packed, 0.f);
      // Reorders [o][tap][i] into [tap][i][o], which puts the weights of one input value for
      // successive outputs side by side. In the first case, with 9 taps, 3 input and 5 output
      // channels, output 2, tap 4, input 1 moves from (2 * 9 + 4) * 3 + 1 = 67 to (4 * 3 + 1) *
      // packed + 2.
      for (int o = 0; o < c.outC; ++o)
        for (int tap = 0; tap < c.kernelH * c.kernelW; ++tap)
          for (int i = 0; i < c.inC; ++i)
            packedWeights[(size_t(tap) * c.inC + i) * packed + o] = weights[(size_t(o) * c.kernelH * c.kernelW + tap) * c.inC + i];
      std::vector<float> packedBias(bias);
      // The kernel receives bare pointers without lengths, so the bias is extended with zeros to
      // the same lane count as the weights.
      packedBias.resize(size_t(packed), 0.f);
      std::vector<float> actual(expected.size(), -99.f);
      table->conv(s, in.data(), packedWeights.data(), packedBias.data(), actual.data());
      ExpectClose(expected, actual);
    }
  }
}

// The 1 x 1 row has a 3 x 3 kernel of which just the centre tap lies inside the input. The 5 x 6
// row spreads a 5 x 5 kernel with dilation 2 over 9 pixels, wider than the input itself.
const Case kDepthwiseCases[] = {
    {9, 7, 5, 5, 3, 3, 2, 1, 1, 1, Activation::kNone},     {8, 8, 16, 16, 3, 3, 1, 1, 1, 1, Activation::kRelu},
    {18, 32, 96, 96, 5, 5, 2, 1, 1, 1, Activation::kNone}, {5, 6, 13, 13, 5, 5, 1, 2, 4, 3, Activation::kRelu6},
    {1, 1, 3, 3, 3, 3, 1, 1, 1, 1, Activation::kNone},     {7, 4, 88, 88, 3, 3, 3, 1, 0, 2, Activation::kNone},
};

// Each channel has its own kernel and nothing is summed across channels. Weights are laid out as
// [ky][kx][ch] and passed as they are; unlike the convolution's, weights and bias end at the last
// real channel, so the kernel has no filler to read when the count is not a whole number of
// vectors.
TEST(Kernels, DepthwiseConvolutionMatchesItsDefinition) {
  for (const KernelTable* table : Tables()) {
    for (const Case& c : kDepthwiseCases) {
      SCOPED_TRACE(std::string(table->name) + " depthwise " + std::to_string(c.inH) + "x" + std::to_string(c.inW) +
                   "x" + std::to_string(c.inC) + " k" + std::to_string(c.kernelH));
      const Spatial s = Geometry(c);
      const auto in = Random(size_t(c.inH) * c.inW * c.inC, -1, 1, 4);
      const auto weights = Random(size_t(c.kernelH) * c.kernelW * c.inC, -1, 1, 5);
      const auto bias = Random(size_t(c.inC), -1, 1, 6);
      std::vector<float> expected(size_t(s.outH) * s.outW * c.inC);
      for (int oy = 0; oy < s.outH; ++oy)
        for (int ox = 0; ox < s.outW; ++ox)
          for (int ch = 0; ch < c.inC; ++ch) {
            double sum = bias[size_t(ch)];
            for (int ky = 0; ky < c.kernelH; ++ky)
              for (int kx = 0; kx < c.kernelW; ++kx) {
                const int iy = oy * c.stride - c.padTop + ky * c.dilation;
                const int ix = ox * c.stride - c.padLeft + kx * c.dilation;
                if (iy < 0 || ix < 0 || iy >= c.inH || ix >= c.inW) continue;
                sum += double(in[(size_t(iy) * c.inW + ix) * c.inC + ch]) * weights[(size_t(ky) * c.kernelW + kx) * c.inC + ch];
              }
            expected[(size_t(oy) * s.outW + ox) * c.inC + ch] = Act(float(sum), c.activation);
          }
      std::vector<float> actual(expected.size(), -99.f);
      table->depthwise(s, in.data(), weights.data(), bias.data(), actual.data());
      ExpectClose(expected, actual);
    }
  }
}

// The reference works from input to output, the reverse of the convolution test, and collects in
// double because several input pixels add to the same output.
TEST(Kernels, TransposedConvolutionMatchesItsDefinition) {
  struct Transposed {
    int inH, inW, inC, outC, kernel, stride, pad;
  };
  const Transposed cases[] = {{4, 5, 16, 1, 2, 2, 0}, {3, 3, 5, 3, 3, 2, 1}, {5, 4, 9, 2, 4, 3, 1}, {2, 7, 17, 1, 3, 1, 1}};
  for (const KernelTable* table : Tables()) {
    for (const Transposed& c : cases) {
      SCOPED_TRACE(std::string(table->name) + " transposed k" + std::to_string(c.kernel) + " s" + std::to_string(c.stride));
      Spatial s;
      s.inH = c.inH, s.inW = c.inW, s.inC = c.inC, s.outC = c.outC;
      s.kernelH = s.kernelW = c.kernel, s.strideH = s.strideW = c.stride, s.padTop = s.padLeft = c.pad;
      // Inverts the convolution's size formula, with padding trimming the output instead of
      // widening the input. An input 4 high with kernel 2, stride 2 and no padding gives 3 * 2 + 2
      // = 8 rows; 3 high with kernel 3, stride 2 and padding 1 gives 4 + 3 - 2 = 5.
      s.outH = (c.inH - 1) * c.stride + c.kernel - 2 * c.pad;
      s.outW = (c.inW - 1) * c.stride + c.kernel - 2 * c.pad;
      const auto in = Random(size_t(c.inH) * c.inW * c.inC, -1, 1, 7);
      const auto weights = Random(size_t(c.outC) * c.kernel * c.kernel * c.inC, -1, 1, 8);
      const auto bias = Random(size_t(c.outC), -1, 1, 9);
      // The definition: each input pixel scatters its kernel onto the output.
      std::vector<double> sums(size_t(s.outH) * s.outW * c.outC, 0.0);
      for (int iy = 0; iy < c.inH; ++iy)
        for (int ix = 0; ix < c.inW; ++ix)
          for (int ky = 0; ky < c.kernel; ++ky)
            for (int kx = 0; kx < c.kernel; ++kx) {
              // With kernel 3, stride 2 and padding 1, input row 0 lands on output rows -1, 0 and
              // 1, and input row 1 on rows 1, 2 and 3. Row -1 is cropped and row 1 receives both
              // contributions.
              const int oy = iy * c.stride + ky - c.pad, ox = ix * c.stride + kx - c.pad;
              if (oy < 0 || ox < 0 || oy >= s.outH || ox >= s.outW) continue;
              for (int o = 0; o < c.outC; ++o)
                for (int i = 0; i < c.inC; ++i)
                  sums[(size_t(oy) * s.outW + ox) * c.outC + o] +=
                      double(in[(size_t(iy) * c.inW + ix) * c.inC + i]) *
                      weights[((size_t(o) * c.kernel + ky) * c.kernel + kx) * c.inC + i];
            }
      std::vector<float> expected(sums.size());
      // The bias is added once per output value, after scattering; inside the loops it would count
      // once per contribution. The remainder recovers the channel from the interleaved index: with
      // 3 channels, index 7 is channel 1.
      for (size_t i = 0; i < sums.size(); ++i) expected[i] = float(sums[i] + bias[i % size_t(c.outC)]);
      std::vector<float> actual(expected.size(), -99.f);
      table->transposeConv(s, in.data(), weights.data(), bias.data(), actual.data());
      ExpectClose(expected, actual);
    }
  }
}

TEST(Kernels, AveragePoolCountsOnlyPixelsInside) {
  // The first row is one 64 x 64 window over the whole input, giving a single output pixel; the
  // others have windows that hang over the edge.
  const Case cases[] = {{64, 64, 16, 16, 64, 64, 64, 1, 0, 0, Activation::kNone},
                        {7, 9, 5, 5, 3, 3, 2, 1, 1, 1, Activation::kNone},
                        {5, 5, 13, 13, 2, 3, 1, 1, 1, 0, Activation::kRelu}};
  for (const KernelTable* table : Tables()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(table->name) + " pool " + std::to_string(c.inH) + "x" + std::to_string(c.inW));
      const Spatial s = Geometry(c);
      const auto in = Random(size_t(c.inH) * c.inW * c.inC, -1, 1, 10);
      std::vector<float> expected(size_t(s.outH) * s.outW * c.inC);
      for (int oy = 0; oy < s.outH; ++oy)
        for (int ox = 0; ox < s.outW; ++ox)
          for (int ch = 0; ch < c.inC; ++ch) {
            double sum = 0;
            // Padding pixels enter neither the sum nor the divisor. In the 7 x 9 case the corner
            // window of 3 x 3 has 4 pixels inside, so it divides by 4, not 9. A new row must keep
            // its padding smaller than the kernel, or a window could lie wholly outside and divide
            // by zero.
            int count = 0;
            for (int ky = 0; ky < c.kernelH; ++ky)
              for (int kx = 0; kx < c.kernelW; ++kx) {
                const int iy = oy * c.stride - c.padTop + ky, ix = ox * c.stride - c.padLeft + kx;
                if (iy < 0 || ix < 0 || iy >= c.inH || ix >= c.inW) continue;
                sum += in[(size_t(iy) * c.inW + ix) * c.inC + ch];
                ++count;
              }
            expected[(size_t(oy) * s.outW + ox) * c.inC + ch] = Act(float(sum / count), c.activation);
          }
      // Means of inputs between -1 and 1 cannot come near -99, so an output the kernel leaves
      // unwritten fails the comparison.
      std::vector<float> actual(expected.size(), -99.f);
      table->averagePool(s, in.data(), actual.data());
      ExpectClose(expected, actual);
    }
  }
}

TEST(Kernels, GlobalAverageIsEachChannelsMean) {
  // Pairs of pixel count and channel count. The 9216-pixel row makes a long sum, where rounding in
  // a float total has the most room to build up.
  const int shapes[][2] = {{1, 1}, {37, 13}, {9216, 16}, {144, 128}, {5, 3}};
  for (const KernelTable* table : Tables()) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(std::string(table->name) + " mean of " + std::to_string(shape[0]) + " x " + std::to_string(shape[1]));
      const auto in = Random(size_t(shape[0]) * shape[1], -1, 1, 11);
      std::vector<float> expected(static_cast<size_t>(shape[1]));
      for (int ch = 0; ch < shape[1]; ++ch) {
        double sum = 0;
        for (int p = 0; p < shape[0]; ++p) sum += in[size_t(p) * shape[1] + ch];
        expected[size_t(ch)] = float(sum / shape[0]);
      }
      std::vector<float> actual(expected.size(), -99.f);
      table->globalAverage(in.data(), shape[0], shape[1], actual.data());
      ExpectClose(expected, actual);
    }
  }
}

TEST(Kernels, ElementwiseFunctionsMatchTheirFormulas) {
  const UnaryKind kinds[] = {UnaryKind::kRelu, UnaryKind::kRelu6, UnaryKind::kHardSwish, UnaryKind::kLogistic};
  // 1 and 7 are shorter than an eight-float vector, 1037 leaves 5 values after whole ones, and
  // 36864 divides evenly.
  const size_t counts[] = {1, 7, 1037, 36864};
  for (const KernelTable* table : Tables()) {
    for (UnaryKind kind : kinds) {
      for (size_t count : counts) {
        SCOPED_TRACE(std::string(table->name) + " unary " + std::to_string(int(kind)) + " of " + std::to_string(count));
        auto in = Random(count, -10, 10, 12);
        // The reference works in double, where e^120, about 1.3e52, still fits; narrowed to float
        // the expected logistic values are 0 and 1. The count check keeps the write to in[1]
        // inside the vector.
        if (count > 2) in[0] = -120.f, in[1] = 120.f;  // past where e^x leaves float's range
        std::vector<float> expected(count);
        for (size_t i = 0; i < count; ++i) {
          const double x = in[i];
          // There is no default, so a kind added to the list above without a formula here would be
          // compared with zeros.
          switch (kind) {
            case UnaryKind::kRelu: expected[i] = float(std::max(x, 0.0)); break;
            case UnaryKind::kRelu6: expected[i] = float(std::min(std::max(x, 0.0), 6.0)); break;
            // At x = -1 this is -1 * 2 / 6, about -0.333; at or below -3 it is 0, and from 3
            // upward it is x itself.
            case UnaryKind::kHardSwish: expected[i] = float(x * std::min(std::max(x + 3, 0.0), 6.0) / 6); break;
            case UnaryKind::kLogistic: expected[i] = float(1 / (1 + std::exp(-x))); break;
          }
        }
        std::vector<float> actual(count, -99.f);
        table->unary(kind, in.data(), actual.data(), count);
        ExpectClose(expected, actual);
      }
    }
  }
}

TEST(Kernels, AddAndMultiplyBroadcastPerChannel) {
  const int shapes[][2] = {{9, 13}, {1152, 16}, {1, 3}, {144, 96}};
  for (const KernelTable* table : Tables()) {
    for (const auto& shape : shapes) {
      for (BinaryKind kind : {BinaryKind::kAdd, BinaryKind::kMul}) {
        for (bool perChannel : {false, true}) {
          SCOPED_TRACE(std::string(table->name) + " binary " + std::to_string(shape[0]) + "x" + std::to_string(shape[1]) +
                       (perChannel ? " per channel" : " same shape"));
          const size_t count = size_t(shape[0]) * shape[1];
          const auto a = Random(count, -4, 4, 13);
          const auto b = Random(perChannel ? size_t(shape[1]) : count, -4, 4, 14);
          // Tying the activation to the broadcast form covers both with and without a fused clamp.
          // Operands between -4 and 4 give sums and products on either side of 0 and 6, so both
          // bounds come into play.
          const Activation activation = perChannel ? Activation::kRelu6 : Activation::kNone;
          std::vector<float> expected(count);
          for (size_t i = 0; i < count; ++i) {
            // For broadcasting, b holds one value per channel, repeated for each pixel: with 13
            // channels, element 27 is pixel 2, channel 1, and takes b[1].
            const float other = b[perChannel ? i % size_t(shape[1]) : i];
            expected[i] = Act(kind == BinaryKind::kAdd ? a[i] + other : a[i] * other, activation);
          }
          std::vector<float> actual(count, -99.f);
          table->binary(kind, activation, a.data(), b.data(), perChannel, actual.data(), shape[0], shape[1]);
          ExpectClose(expected, actual);
        }
      }
    }
  }
}

TEST(Kernels, BilinearResizeSamplesAsDefined) {
  struct Resize {
    int inH, inW, channels, outH, outW;
    bool alignCorners, halfPixel;
  };
  // Rows cover enlarging and shrinking under the sampling rules, plus a single input pixel, where
  // both neighbours are always that pixel.
  const Resize cases[] = {{9, 16, 128, 18, 32, false, true}, {3, 5, 7, 7, 9, false, true}, {3, 5, 7, 7, 9, true, false},
                          {6, 8, 3, 4, 3, false, false},     {1, 1, 5, 4, 4, false, true}, {5, 4, 9, 2, 2, true, false}};
  for (const KernelTable* table : Tables()) {
    for (const Resize& c : cases) {
      SCOPED_TRACE(std::string(table->name) + " resize " + std::to_string(c.inH) + "x" + std::to_string(c.inW) + " to " +
                   std::to_string(c.outH) + "x" + std::to_string(c.outW));
      Spatial s;
      s.inH = c.inH, s.inW = c.inW, s.inC = s.outC = c.channels, s.outH = c.outH, s.outW = c.outW;
      const auto in = Random(size_t(c.inH) * c.inW * c.channels, -1, 1, 15);
      // Where an output index samples: its centre or its corner mapped
      // into the input, the two neighbours clamped to the edge.
      const auto source = [&](int index, int inSize, int outSize, int& lower, int& upper, double& fraction) {
        // Aligned corners map the last output onto the last input, so 3 to 7 has scale 2 / 6. An
        // output of size 1 would divide by zero there and uses the plain ratio.
        const double scale = c.alignCorners && outSize > 1 ? double(inSize - 1) / (outSize - 1) : double(inSize) / outSize;
        // Enlarging 9 to 18 with half-pixel centres, output 0 samples at 0.5 * 0.5 - 0.5 = -0.25
        // and output 17 at 8.25.
        const double at = c.halfPixel ? (index + 0.5) * scale - 0.5 : index * scale;
        lower = std::max(0, int(std::floor(at)));
        upper = std::min(inSize - 1, int(std::ceil(at)));
        // The fraction is not clamped: at -0.25 both neighbours are pixel 0, and the weights 1.25
        // and -0.25 still add up to 1, giving that pixel unchanged.
        fraction = at - lower;
      };
      std::vector<float> expected(size_t(c.outH) * c.outW * c.channels);
      for (int oy = 0; oy < c.outH; ++oy)
        for (int ox = 0; ox < c.outW; ++ox) {
          int y0, y1, x0, x1;
          double fy, fx;
          source(oy, c.inH, c.outH, y0, y1, fy);
          source(ox, c.inW, c.outW, x0, x1, fx);
          for (int ch = 0; ch < c.channels; ++ch) {
            const auto at = [&](int y, int x) { return double(in[(size_t(y) * c.inW + x) * c.channels + ch]); };
            const double top = at(y0, x0) * (1 - fx) + at(y0, x1) * fx;
            const double bottom = at(y1, x0) * (1 - fx) + at(y1, x1) * fx;
            expected[(size_t(oy) * c.outW + ox) * c.channels + ch] = float(top * (1 - fy) + bottom * fy);
          }
        }
      std::vector<float> actual(expected.size(), -99.f);
      table->resizeBilinear(s, c.alignCorners, c.halfPixel, in.data(), actual.data());
      ExpectClose(expected, actual);
    }
  }
}

TEST(Kernels, TheBestBuildIsTheWidestThisCpuRuns) {
  const KernelTable& best = BestKernels();
  // Pins the preference order AVX2, SSE2, portable. STREQ compares the text of the names, not
  // their addresses.
  EXPECT_STREQ(best.name, CpuHasAvx2() ? "AVX2" : CpuHasSse2() ? "SSE2" : "portable");
  std::printf("operators: %s build\n", best.name);
}

}  // namespace
}  // namespace segmentation
