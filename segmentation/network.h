// A network read from a model file and run on the CPU: the file's
// operators in its order, float32 throughout (float16 weights widened at
// load), one batch, NHWC. Load checks everything the run relies on (each
// operator supported, each tensor's shape what the operator makes, each
// input made before it is used) and plans the tensors' memory so that a
// tensor's buffer is reused once its last reader has run.
//
// The operators: CONV_2D, DEPTHWISE_CONV_2D (depth multiplier 1),
// AVERAGE_POOL_2D, MEAN over height and width, ADD and MUL (same shapes,
// or one operand per channel), RELU, RELU6, HARD_SWISH, LOGISTIC,
// RESIZE_BILINEAR, DEQUANTIZE of a constant, and the custom
// "Convolution2DTransposeBias": a transposed convolution with a bias,
// inputs (input, weights [out][kh][kw][in], bias [out]), whose custom
// options are three little-endian int32 (padding: 1 same, 2 valid;
// stride across; stride down); without options it takes "same" padding
// and the strides that the shapes imply.
//
// Threads: one thread runs a network at a time; networks are independent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "segmentation/kernels.h"

namespace segmentation {

class Network {
 public:
  // Throws ModelError for a file that is malformed or not supported.
  static std::unique_ptr<Network> Load(std::vector<uint8_t> file, const KernelTable& kernels = BestKernels());
  ~Network();

  int InputHeight() const { return inputH_; }
  int InputWidth() const { return inputW_; }
  int InputChannels() const { return inputC_; }
  int OutputHeight() const { return outputH_; }
  int OutputWidth() const { return outputW_; }
  int OutputChannels() const { return outputC_; }
  size_t StepCount() const;
  const KernelTable& Kernels() const { return kernels_; }

  // The input, height x width x channels floats, written before Run.
  float* Input();
  // The output, valid after Run until the next.
  const float* Output() const;
  void Run();

  struct Plan;  // the steps and the buffers, private to network.cpp

 private:
  explicit Network(const KernelTable& kernels);

  const KernelTable& kernels_;
  std::unique_ptr<Plan> plan_;
  int inputH_ = 0, inputW_ = 0, inputC_ = 0;
  int outputH_ = 0, outputW_ = 0, outputC_ = 0;
};

// Reads a whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::wstring& path);

}  // namespace segmentation
