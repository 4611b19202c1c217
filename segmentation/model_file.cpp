// Reads the model file's tables (see model_file.h). Field numbers are the
// schema's: Model {1 operator_codes, 2 subgraphs, 4 buffers}, SubGraph
// {0 tensors, 1 inputs, 2 outputs, 3 operators}, Tensor {0 shape, 1 type,
// 2 buffer, 3 name}, Operator {0 opcode_index, 1 inputs, 2 outputs,
// 3 builtin_options_type, 4 builtin_options, 5 custom_options}, Buffer
// {0 data, 1 offset, 2 size}, OperatorCode {0 deprecated_builtin_code,
// 1 custom_code, 3 builtin_code}.
#include "segmentation/model_file.h"

#include <algorithm>

namespace segmentation {
namespace {

// The option tables' numbers in the builtin_options union.
enum OptionsType : uint8_t {
  // The numbers pick the case in ReadOptions, so they must match what the file stores in field 3
  // of an operator. A type not listed here falls to the default case and its options stay at their
  // defaults.
  kConv2dOptions = 1,
  kDepthwiseConv2dOptions = 2,
  kPool2dOptions = 5,
  kAddOptions = 11,
  kResizeBilinearOptions = 15,
  kMulOptions = 21,
  kReducerOptions = 27,
};

// Entries are four bytes wide, hence the 4 passed to Vector. The values are copied out as they
// stand; range checks are left to the callers, such as checkedIndices and the dimension loop in
// ReadModelFile.
std::vector<int> IntVector(const FbTable& table, int field) {
  const FbVector vector = table.Vector(field, 4);
  std::vector<int> values(vector.Size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = vector.I32(i);
  return values;
}

// An unknown code throws instead of falling back to kNone, because running without a fused
// activation would give wrong numbers with no sign of it.
Activation ReadActivation(uint8_t code) {
  switch (code) {
    case 0: return Activation::kNone;
    case 1: return Activation::kRelu;
    case 2: return Activation::kReluN1To1;
    case 3: return Activation::kRelu6;
    default: throw ModelError("an operator fuses an activation the network does not support");
  }
}

// The 0 for other types doubles as a mark of no known size: ReadModelFile refuses constant data
// for such a tensor, though the tensor may still exist without data.
size_t ElementSize(ElementType type) {
  switch (type) {
    case ElementType::kFloat32: case ElementType::kInt32: return 4;
    case ElementType::kFloat16: return 2;
    default: return 0;
  }
}

// The fields the windowed operators' options open with, in the same
// places: padding, stride across, stride down.
void ReadWindow(const FbTable& table, OperatorOptions& options) {
  // Any value but 1 counts as SAME.
  options.paddingValid = table.U8(0) == 1;
  options.strideW = table.I32(1, 1);
  options.strideH = table.I32(2, 1);
}

// Field 3 tells which option table field 4 holds, so the type must be read before any field of the
// table means anything. An operator without a table gets the defaults of OperatorOptions.
OperatorOptions ReadOptions(const FbTable& op) {
  OperatorOptions options;
  if (!op.Has(4)) return options;
  const uint8_t type = op.U8(3);
  const FbTable table = op.Table(4);
  switch (type) {
    case kConv2dOptions:
      ReadWindow(table, options);
      options.activation = ReadActivation(table.U8(3));
      options.dilationW = table.I32(4, 1);
      options.dilationH = table.I32(5, 1);
      break;
    case kDepthwiseConv2dOptions:
      ReadWindow(table, options);
      // The depth multiplier takes place 3 here, which moves the activation and the dilations one
      // place further on than in kConv2dOptions.
      options.depthMultiplier = table.I32(3, 1);
      options.activation = ReadActivation(table.U8(4));
      options.dilationW = table.I32(5, 1);
      options.dilationH = table.I32(6, 1);
      break;
    case kPool2dOptions:
      ReadWindow(table, options);
      // A filter size left at 0 is not refused here; Network::Load does that when it checks the
      // window's range.
      options.filterW = table.I32(3);
      options.filterH = table.I32(4);
      options.activation = ReadActivation(table.U8(5));
      break;
    case kAddOptions:
    case kMulOptions:
      options.activation = ReadActivation(table.U8(0));
      break;
    case kResizeBilinearOptions:
      options.alignCorners = table.U8(2) != 0;
      options.halfPixelCenters = table.U8(3) != 0;
      break;
    case kReducerOptions:
      options.keepDims = table.U8(0) != 0;
      break;
    default:
      break;  // options the network does not read
  }
  return options;
}

}  // namespace

// Tensors are read first, since the index checks for the graph's and the operators' lists compare
// against their count. Each error throws, so a caller gets either a complete description or none.
ModelDescription ReadModelFile(Bytes file) {
  const FbTable model = RootTable(file);
  const FbVector subgraphs = model.Vector(2, 4);
  // None is refused as well as several, so Table(0) below has an entry to read.
  if (subgraphs.Size() != 1) throw ModelError("the model file must hold exactly one subgraph");
  const FbTable graph = subgraphs.Table(0);
  const FbVector buffers = model.Vector(4, 4);

  ModelDescription description;
  const FbVector tensors = graph.Vector(0, 4);
  description.tensors.resize(tensors.Size());
  for (size_t i = 0; i < tensors.Size(); ++i) {
    const FbTable table = tensors.Table(i);
    FileTensor& tensor = description.tensors[i];
    tensor.shape = IntVector(table, 0);
    switch (table.U8(1)) {
      case 0: tensor.type = ElementType::kFloat32; break;
      case 1: tensor.type = ElementType::kFloat16; break;
      case 2: tensor.type = ElementType::kInt32; break;
      default: tensor.type = ElementType::kOther; break;
    }
    tensor.name = table.String(3);
    // Starting from 1 makes a tensor with an empty shape a single value.
    uint64_t elements = 1;
    for (int dimension : tensor.shape) {
      if (dimension <= 0 || dimension > (1 << 20)) throw ModelError("a tensor has a dimension out of range");
      elements *= uint64_t(dimension);
      // Checked after each factor, so the product cannot overflow: it is at most 2^28 before a
      // multiplication by at most 2^20, which stays within 2^48. A 1 x 144 x 256 x 3 picture comes
      // to 110592 elements.
      if (elements > (uint64_t(1) << 28)) throw ModelError("a tensor is too large");
    }
    const uint32_t bufferIndex = table.U32(2);
    if (bufferIndex == 0) continue;  // buffer 0 is the schema's empty one
    if (bufferIndex >= buffers.Size()) throw ModelError("a tensor names a buffer the file does not have");
    const FbTable buffer = buffers.Table(bufferIndex);
    Bytes data = buffer.Vector(0, 1).Raw();
    if (data.data == nullptr && buffer.Has(1)) {  // data kept after the flatbuffer itself
      const uint64_t offset = buffer.U64(1), size = buffer.U64(2);
      // The size is compared with what is left after the offset, because offset + size could wrap
      // around 64 bits. The first test must come first, or the subtraction itself would wrap.
      if (offset > file.size || size > file.size - offset) throw ModelError("a buffer lies outside the model file");
      data = {file.data + offset, size_t(size)};
    }
    // The tensor's data stays null, which is how Network::Load tells a tensor filled at run time
    // from a constant.
    if (data.data == nullptr || data.size == 0) continue;
    // The match must be exact, as the loader sizes its copies by the bytes and the kernels read by
    // the shape. A float16 tensor of 8 x 3 x 3 x 16 has 1152 elements and so needs 2304 bytes.
    if (ElementSize(tensor.type) == 0 || data.size != elements * ElementSize(tensor.type)) {
      throw ModelError("a constant tensor's data does not match its shape and type");
    }
    tensor.data = data;
  }

  // Reads a list of tensor indices and throws if one lies outside the table, so later code can
  // index with them directly. An index of -1 passes only where the caller allows an omitted entry.
  auto checkedIndices = [&](const FbTable& table, int field, bool allowOmitted) {
    std::vector<int> indices = IntVector(table, field);
    for (int index : indices) {
      if (index == -1 && allowOmitted) continue;
      if (index < 0 || size_t(index) >= description.tensors.size()) throw ModelError("a tensor index is out of range");
    }
    return indices;
  };
  description.inputs = checkedIndices(graph, 1, false);
  description.outputs = checkedIndices(graph, 2, false);

  const FbVector codes = model.Vector(1, 4);
  const FbVector operators = graph.Vector(3, 4);
  description.operators.resize(operators.Size());
  for (size_t i = 0; i < operators.Size(); ++i) {
    const FbTable table = operators.Table(i);
    FileOperator& op = description.operators[i];
    const uint32_t codeIndex = table.U32(0);
    if (codeIndex >= codes.Size()) throw ModelError("an operator names a code the file does not have");
    const FbTable code = codes.Table(codeIndex);
    // Files written before the wider field keep the code in the old byte;
    // newer ones put a placeholder there: the larger of the two is the code.
    op.builtin = std::max<int>(code.U8(0), code.I32(3));
    op.customCode = code.String(1);
    // Only an operator's inputs may be omitted, such as a convolution's bias; whoever reads a slot
    // must therefore test for -1.
    op.inputs = checkedIndices(table, 1, true);
    op.outputs = checkedIndices(table, 2, false);
    op.options = ReadOptions(table);
    op.customOptions = table.Vector(5, 1).Raw();
  }
  return description;
}

}  // namespace segmentation
