// The parts of a .tflite model file that the network runs: the first
// subgraph's tensors (shape, element type, constant data) and operators
// (what each does, its tensors and its options), read with every index
// and size checked. Only the fields' meanings from the published schema
// are used; nothing here runs anything.
// Threads: the description is plain data, read-only once made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "segmentation/flatbuffer.h"

namespace segmentation {

enum class ElementType { kFloat32, kFloat16, kInt32, kOther };

enum class Activation { kNone, kRelu, kReluN1To1, kRelu6 };

// The built-in operator codes this network knows, by the schema's numbers.
enum BuiltinCode : int {
  kBuiltinAdd = 0,
  kBuiltinAveragePool2d = 1,
  kBuiltinConv2d = 3,
  kBuiltinDepthwiseConv2d = 4,
  kBuiltinDequantize = 6,
  kBuiltinLogistic = 14,
  kBuiltinMul = 18,
  kBuiltinRelu = 19,
  kBuiltinRelu6 = 21,
  kBuiltinResizeBilinear = 23,
  kBuiltinCustom = 32,
  kBuiltinMean = 40,
  kBuiltinHardSwish = 117,
};

struct FileTensor {
  std::vector<int> shape;
  ElementType type = ElementType::kOther;
  Bytes data;  // constant contents, checked to fill the shape; null for none
  std::string name;
};

// The options of the operators above, each with the schema's default.
struct OperatorOptions {
  bool paddingValid = false;  // SAME otherwise
  int strideW = 1, strideH = 1;
  int dilationW = 1, dilationH = 1;
  int depthMultiplier = 1;
  int filterW = 0, filterH = 0;
  Activation activation = Activation::kNone;
  bool alignCorners = false, halfPixelCenters = false;
  bool keepDims = false;
};

struct FileOperator {
  int builtin = -1;
  std::string customCode;  // for kBuiltinCustom
  std::vector<int> inputs, outputs;  // tensor indices; -1 for an omitted input
  OperatorOptions options;
  Bytes customOptions;
};

struct ModelDescription {
  std::vector<FileTensor> tensors;
  std::vector<FileOperator> operators;
  std::vector<int> inputs, outputs;
};

// Reads `file` (which must outlive the description: constant data points
// into it). Throws ModelError for a malformed file.
ModelDescription ReadModelFile(Bytes file);

}  // namespace segmentation
