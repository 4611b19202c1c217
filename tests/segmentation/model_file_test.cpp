// The model file's reader and the network's load: the real models read as
// their files say, and damaged copies (cut short, bytes overwritten) are
// refused with a ModelError, never read past their end.
#include <gtest/gtest.h>

#include <cstring>

#include "segmentation/model_path.h"
#include "segmentation/network.h"

namespace segmentation {
namespace {

std::vector<uint8_t> ModelBytes(ModelKind kind) {
  std::vector<uint8_t> bytes = ReadFileBytes(ModelPath(kind));
  EXPECT_FALSE(bytes.empty()) << "the models are laid beside the tests by the build";
  return bytes;
}

TEST(ModelFile, TheLandscapeModelReadsAsItsFileSays) {
  const std::vector<uint8_t> bytes = ModelBytes(ModelKind::kLandscape);
  const ModelDescription model = ReadModelFile({bytes.data(), bytes.size()});
  ASSERT_EQ(model.inputs.size(), 1u);
  EXPECT_EQ(model.tensors[size_t(model.inputs[0])].shape, (std::vector<int>{1, 144, 256, 3}));
  EXPECT_EQ(model.tensors[size_t(model.outputs[0])].shape, (std::vector<int>{1, 144, 256, 1}));
  EXPECT_EQ(model.operators.size(), 246u);
  size_t dequantize = 0, transposed = 0;
  for (const FileOperator& op : model.operators) {
    dequantize += op.builtin == kBuiltinDequantize;
    if (op.builtin == kBuiltinCustom) {
      EXPECT_EQ(op.customCode, "Convolution2DTransposeBias");
      EXPECT_EQ(op.customOptions.size, 12u);
      ++transposed;
    }
  }
  EXPECT_EQ(transposed, 1u);
  EXPECT_GT(dequantize, 100u);  // float16 weights, widened at load

  const auto network = Network::Load(bytes);
  EXPECT_EQ(network->InputWidth(), 256);
  EXPECT_EQ(network->InputHeight(), 144);
  EXPECT_EQ(network->StepCount(), model.operators.size() - dequantize);
}

TEST(ModelFile, TheGeneralModelLoads) {
  const auto network = Network::Load(ModelBytes(ModelKind::kGeneral));
  EXPECT_EQ(network->InputWidth(), 256);
  EXPECT_EQ(network->InputHeight(), 256);
  EXPECT_EQ(network->OutputChannels(), 1);
}

// Loads a damaged copy: it either loads (the damage fell on weights) or is
// refused with a ModelError. A read past the end would crash the test.
// The first copies that load are also run once: whatever their shapes
// say, the load checked them against what the operators do.
int LoadsOrRefuses(const std::vector<uint8_t>& bytes) {
  static int runs = 0;
  try {
    const auto network = Network::Load(bytes);
    if (runs < 40) {
      ++runs;
      network->Run();
    }
    return 1;
  } catch (const ModelError&) {
    return 0;
  }
}

TEST(ModelFile, ACopyCutShortIsRefused) {
  const std::vector<uint8_t> bytes = ModelBytes(ModelKind::kLandscape);
  for (size_t length : {size_t(0), size_t(3), size_t(4), size_t(64), size_t(1000), bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(LoadsOrRefuses(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(length))), 0);
  }
}

TEST(ModelFile, OverwrittenBytesAreRefusedOrHarmless) {
  const std::vector<uint8_t> bytes = ModelBytes(ModelKind::kLandscape);
  uint32_t seed = 7;
  int refused = 0;
  const int trials = 3000;
  for (int trial = 0; trial < trials; ++trial) {
    std::vector<uint8_t> damaged = bytes;
    // Most of the file is weights; aim half the damage at the tables at its
    // start and end, where offsets and shapes are.
    seed = seed * 1664525u + 1013904223u;
    size_t at = (seed >> 8) % bytes.size();
    if (trial % 2 == 0) at = at % 4096 + (trial % 4 == 0 ? 0 : bytes.size() - 4096);
    seed = seed * 1664525u + 1013904223u;
    const uint8_t values[] = {0x00, 0xff, 0x7f, 0x80, uint8_t(seed >> 24)};
    damaged[at] = values[trial % 5];
    if (damaged[at] == bytes[at]) continue;
    refused += 1 - LoadsOrRefuses(damaged);
  }
  std::printf("%d of %d damaged copies refused\n", refused, trials);
  EXPECT_GT(refused, trials / 20);
}

// Where operator `op`'s input `slot` is written in the file: the schema's
// Model {2 subgraphs}, SubGraph {3 operators}, Operator {1 inputs}.
size_t InputPosition(const std::vector<uint8_t>& bytes, size_t op, size_t slot) {
  const Bytes file{bytes.data(), bytes.size()};
  const FbTable graph = RootTable(file).Vector(2, 4).Table(0);
  const Bytes inputs = graph.Vector(3, 4).Table(op).Vector(1, 4).Raw();
  return size_t(inputs.data - bytes.data()) + slot * 4;
}

// A constant the file keeps in another type than float32 (the float16
// weights the DEQUANTIZE operators widen) read straight as an operand of
// an operator: the network holds no float values for it, and must refuse
// the file rather than run with nothing behind the operand.
TEST(ModelFile, AnOperandThatIsAConstantOfAnotherTypeIsRefused) {
  std::vector<uint8_t> bytes = ModelBytes(ModelKind::kLandscape);
  const ModelDescription model = ReadModelFile({bytes.data(), bytes.size()});
  // A product per channel (the squeeze-and-excitation's), and a float16
  // constant with as many values as the channels it scales.
  size_t op = 0;
  int replacement = -1;
  for (; op < model.operators.size() && replacement < 0; ++op) {
    const FileOperator& candidate = model.operators[op];
    if (candidate.builtin != kBuiltinMul || candidate.inputs.size() != 2) continue;
    const std::vector<int>& scale = model.tensors[size_t(candidate.inputs[1])].shape;
    if (scale.size() != 4 || scale[1] != 1 || scale[2] != 1) continue;
    for (size_t t = 0; t < model.tensors.size() && replacement < 0; ++t) {
      const FileTensor& tensor = model.tensors[t];
      if (tensor.type == ElementType::kFloat16 && tensor.data.data != nullptr &&
          tensor.shape == std::vector<int>{scale[3]}) {
        replacement = int(t);
      }
    }
  }
  ASSERT_GE(replacement, 0) << "the model has a product per channel and a float16 constant of its length";
  const size_t at = InputPosition(bytes, op - 1, 1);
  std::memcpy(&bytes[at], &replacement, 4);
  ASSERT_EQ(ReadModelFile({bytes.data(), bytes.size()}).operators[op - 1].inputs[1], replacement);
  EXPECT_THROW(Network::Load(bytes)->Run(), ModelError);
}

}  // namespace
}  // namespace segmentation
