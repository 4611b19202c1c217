// The network's operators as plain functions over float tensors in NHWC
// order (one batch), each in three builds chosen at run time: portable C++,
// SSE2 and AVX2 with FMA. All three follow the same arithmetic in the same
// order per output value except that AVX2 fuses multiply and add; the
// tests hold each to a plain reference within a relative 1e-4.
// Threads: the functions keep no state; any thread may call them.
#pragma once

#include <cstddef>

#include "segmentation/model_file.h"

namespace segmentation {

struct Spatial {
  int inH = 0, inW = 0, inC = 0;
  int outH = 0, outW = 0, outC = 0;
  int kernelH = 1, kernelW = 1;
  int strideH = 1, strideW = 1;
  int dilationH = 1, dilationW = 1;
  int padTop = 0, padLeft = 0;  // the padding before the first row and column
  Activation activation = Activation::kNone;
};

// Convolution weights as the kernels take them: [kernelH][kernelW][inC][PackedChannels(outC)],
// the output channels padded with zeros; the bias padded likewise.
constexpr int kChannelPadding = 8;
inline int PackedChannels(int channels) { return (channels + kChannelPadding - 1) / kChannelPadding * kChannelPadding; }

enum class UnaryKind { kRelu, kRelu6, kHardSwish, kLogistic };
enum class BinaryKind { kAdd, kMul };

struct KernelTable {
  const char* name;
  // out[y][x][o] = act(bias[o] + sum over taps and inC of in * weight).
  void (*conv)(const Spatial&, const float* in, const float* packedWeights, const float* packedBias, float* out);
  // Depth multiplier 1: weights [kernelH][kernelW][C], bias [C]; inC == outC.
  void (*depthwise)(const Spatial&, const float* in, const float* weights, const float* bias, float* out);
  // The transposed convolution: each input pixel spreads over a kernel of
  // output pixels at the stride; weights [outC][kernelH][kernelW][inC] as
  // the file keeps them, bias [outC].
  void (*transposeConv)(const Spatial&, const float* in, const float* weights, const float* bias, float* out);
  // Average of the window's pixels inside the input (padding not counted).
  void (*averagePool)(const Spatial&, const float* in, float* out);
  // out[c] = mean over `pixels` of in[p][c].
  void (*globalAverage)(const float* in, int pixels, int channels, float* out);
  void (*unary)(UnaryKind, const float* in, float* out, size_t count);
  // out[p][c] = act(a[p][c] op b[c or p*channels+c]): `bPerChannel` broadcasts b over the pixels.
  void (*binary)(BinaryKind, Activation, const float* a, const float* b, bool bPerChannel, float* out, int pixels,
                 int channels);
  // Bilinear resize of in (inH x inW x inC) to outH x outW.
  void (*resizeBilinear)(const Spatial&, bool alignCorners, bool halfPixelCenters, const float* in, float* out);
};

const KernelTable& PortableKernels();
const KernelTable& Sse2Kernels();  // only on a CPU with SSE2
const KernelTable& Avx2Kernels();  // only on a CPU with AVX2 and FMA
bool CpuHasAvx2();
bool CpuHasSse2();
// The fastest table this CPU runs.
const KernelTable& BestKernels();

}  // namespace segmentation
