// Loads and runs the network (see network.h): each file operator becomes
// a step over planned buffers; constants (and DEQUANTIZE of them) are
// folded at load, convolution weights packed for the kernels.
#include "segmentation/network.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace segmentation {
namespace {

// Sizes in the order batch, height, width, channels. Convolution weights use the same four places
// for output channels, kernel height, kernel width and input channels.
struct Shape {
  int n = 1, h = 1, w = 1, c = 1;
  // The cast on the first factor makes the whole product run in size_t and not in int.
  size_t Count() const { return size_t(n) * h * w * c; }
  bool operator==(const Shape& other) const {
    return n == other.n && h == other.h && w == other.w && c == other.c;
  }
};

// Dimensions are aligned to the right and the missing ones in front become 1: [16] gives 16
// channels, and [1, 16] gives the same shape as [1, 1, 1, 16].
Shape ToShape(const std::vector<int>& dims) {
  if (dims.size() > 4) throw ModelError("a tensor has more than four dimensions");
  int padded[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < dims.size(); ++i) padded[4 - dims.size() + i] = dims[i];
  return {padded[0], padded[1], padded[2], padded[3]};
}

// Widens a 16-bit float to 32 bits exactly, by moving its sign, exponent and mantissa into their
// new places.
float HalfToFloat(uint16_t half) {
  const uint32_t sign = uint32_t(half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1f, mantissa = half & 0x3ffu, bits;
  // The top exponent means infinity or NaN and must become the top exponent of the wider format,
  // not a rebiased one.
  if (exponent == 0x1f) {
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else if (exponent != 0) {
    // The exponent's bias goes from 15 to 127, hence the 112. For 0x3c00 the exponent 15 becomes
    // 127, which is 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {  // subnormal: normalise
    // Shifts the leading bit up to the implicit place, lowering the exponent for each shift. For
    // 0x0001 that takes ten shifts, so the exponent ends at 103 and the value is 2^-24.
    exponent = 113;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
  }
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// The output size and the padding before, along one axis, as the schema's
// SAME and VALID paddings define them.
struct Axis {
  int out, padBefore;
};
// SAME rounds in / stride up and pads for what the last window lacks; VALID counts the windows
// that fit whole. With in 256, kernel 3 and stride 2, SAME gives 128 outputs and a total padding
// of 1, of which 0 goes before: an odd cell falls on the far side. VALID with in 5 gives 2.
Axis ConvAxis(int in, int kernel, int stride, int dilation, bool valid) {
  const int effective = (kernel - 1) * dilation + 1;
  if (valid) return {in < effective ? 0 : (in - effective) / stride + 1, 0};
  const int out = (in + stride - 1) / stride;
  const int total = std::max(0, (out - 1) * stride + effective - in);
  return {out, total / 2};
}

// Each kind has its own case in Network::Run, and a new one needs a case there too. DEQUANTIZE has
// none, as it is done at load.
enum class StepKind { kConv, kDepthwise, kTransposeConv, kAveragePool, kGlobalAverage, kUnary, kBinary, kResize };

// One kernel call with its arguments fixed at load. Which fields count depends on the kind:
// windowed steps and resizes use spatial, unary ones count, binary ones and the global average
// pixels and channels.
struct Step {
  StepKind kind = StepKind::kUnary;
  Spatial spatial;
  UnaryKind unary = UnaryKind::kRelu;
  BinaryKind binary = BinaryKind::kAdd;
  // Read for binary steps only; windowed steps carry theirs inside spatial.
  Activation activation = Activation::kNone;
  bool perChannel = false, alignCorners = false, halfPixelCenters = false;
  // Indices into Plan::tensors. The second stays -1 except for a binary step, since weights and
  // bias are held in the step itself.
  int inputs[2] = {-1, -1};
  int output = -1;
  // Own copies, so a step needs neither the file nor the weight tensor when it runs. Plain
  // convolutions hold them packed, the depthwise and transpose ones in the file's order.
  std::vector<float> weights, bias;
  int pixels = 0, channels = 0;
  size_t count = 0;
};

Step MakeStep(StepKind kind, const Spatial& spatial) {
  Step step;
  step.kind = kind;
  step.spatial = spatial;
  return step;
}

struct Tensor {
  Shape shape;
  bool constant = false;
  // Set for constants, the network input and each operator's output once it is added. It catches
  // both a read before the tensor is made and a second write to it.
  bool defined = false;
  std::vector<float> values;   // constants
  std::vector<int32_t> ints;   // int32 constants
  int buffer = -1;             // planned buffer for the rest
  // Index of the last step that reads the tensor; PlanBuffers frees its buffer after that step.
  size_t lastUse = 0;
  // Null until PlanBuffers has run, then points into values or into a planned buffer. Neither may
  // be resized from then on.
  float* data = nullptr;
};

}  // namespace

struct Network::Plan {
  std::vector<Tensor> tensors;
  std::vector<Step> steps;
  std::vector<std::vector<float>> buffers;
  int input = -1, output = -1;
};

Network::Network(const KernelTable& kernels) : kernels_(kernels), plan_(std::make_unique<Plan>()) {}
// Defined here because destroying the unique_ptr needs the complete Plan, which only this file
// has.
Network::~Network() = default;
size_t Network::StepCount() const { return plan_->steps.size(); }
// The same address for every run, since the planned buffers stay where they are after loading.
// Fill it before calling Run.
float* Network::Input() { return plan_->tensors[size_t(plan_->input)].data; }
const float* Network::Output() const { return plan_->tensors[size_t(plan_->output)].data; }

namespace {

// Turns the file's operators, added in file order, into steps, checking each against the tensors
// made so far. It holds references to the model and the plan's vectors, so it must not outlive
// them, and the tensor vector must keep its size while it works.
class Builder {
 public:
  Builder(const ModelDescription& model, std::vector<Tensor>& tensors, std::vector<Step>& steps)
      : model_(model), tensors_(tensors), steps_(steps) {}

  void Add(const FileOperator& op) {
    // The index the operator's step will get, as each operator pushes at most one. Activations
    // records it as the last use of what it reads.
    index_ = steps_.size();
    for (int output : op.outputs) {
      if (tensors_[size_t(output)].defined) throw Fail("writes a tensor already made");
    }
    switch (op.builtin) {
      case kBuiltinDequantize: Dequantize(op); return;
      case kBuiltinConv2d: Conv(op); break;
      case kBuiltinDepthwiseConv2d: Depthwise(op); break;
      case kBuiltinCustom:
        if (op.customCode != "Convolution2DTransposeBias") throw Fail("is a custom operator the network does not know");
        TransposeConv(op);
        break;
      case kBuiltinAveragePool2d: AveragePool(op); break;
      case kBuiltinMean: Mean(op); break;
      case kBuiltinAdd: Binary(op, BinaryKind::kAdd); break;
      case kBuiltinMul: Binary(op, BinaryKind::kMul); break;
      case kBuiltinRelu: Unary(op, UnaryKind::kRelu); break;
      case kBuiltinRelu6: Unary(op, UnaryKind::kRelu6); break;
      case kBuiltinHardSwish: Unary(op, UnaryKind::kHardSwish); break;
      case kBuiltinLogistic: Unary(op, UnaryKind::kLogistic); break;
      case kBuiltinResizeBilinear: Resize(op); break;
      default: throw Fail("is of a kind the network does not support (code " + std::to_string(op.builtin) + ")");
    }
  }

 private:
  ModelError Fail(const std::string& what) const {
    return ModelError("operator " + std::to_string(operatorIndex_) + " " + what);
  }

 public:
  // The operator's place in the file, set by the caller before Add and used in error messages. It
  // runs ahead of the step index once a DEQUANTIZE has been folded.
  size_t operatorIndex_ = 0;

 private:
  // Fetches an input the kernels read as floats, whether computed or constant, and notes the use.
  // An input fetched any other way has no lastUse recorded, and its buffer could be handed on too
  // early.
  Tensor& Activations(const FileOperator& op, size_t slot) {
    if (slot >= op.inputs.size() || op.inputs[slot] < 0) throw Fail("lacks an input");
    Tensor& tensor = tensors_[size_t(op.inputs[slot])];
    if (!tensor.defined) throw Fail("reads a tensor not yet made");
    if (tensor.shape.n != 1) throw Fail("has a batch of more than one");
    // A constant kept as float16 or int32 has no floats behind it: only
    // DEQUANTIZE and the operands read as sizes or axes take one.
    if (tensor.constant && tensor.values.size() != tensor.shape.Count()) throw Fail("reads a constant that is not float32");
    if (!tensor.constant) tensor.lastUse = index_;
    return tensor;
  }
  // For weights and biases, which are copied into the step at load; a tensor computed at run time
  // cannot serve. A float16 one qualifies only through the DEQUANTIZE that fills its values.
  const Tensor& Constant(const FileOperator& op, size_t slot) {
    if (slot >= op.inputs.size() || op.inputs[slot] < 0) throw Fail("lacks an input");
    const Tensor& tensor = tensors_[size_t(op.inputs[slot])];
    if (!tensor.constant || tensor.values.empty()) throw Fail("needs constant float weights");
    return tensor;
  }
  // Holds the shape the file states against the one worked out from the inputs. File dimensions
  // are at least 1, so an empty result, such as a VALID window larger than its input, is refused
  // here.
  Tensor& Output(const FileOperator& op, const Shape& expected) {
    if (op.outputs.size() != 1) throw Fail("must have one output");
    Tensor& tensor = tensors_[size_t(op.outputs[0])];
    if (!(tensor.shape == expected)) throw Fail("has an output of another shape than it makes");
    tensor.defined = true;
    return tensor;
  }
  // Works only for a reference into tensors_ itself; a copy of a Tensor would give a meaningless
  // index.
  int Id(const Tensor& tensor) const { return int(&tensor - tensors_.data()); }
  void Push(Step step) { steps_.push_back(std::move(step)); }

  // Folds the conversion into the output tensor's values and pushes no step, so later operators
  // see an ordinary float constant.
  void Dequantize(const FileOperator& op) {
    if (op.inputs.size() != 1 || op.inputs[0] < 0) throw Fail("lacks an input");
    const int in = op.inputs[0];
    // Float16 data is not kept in the plan's tensors, so the bytes are read from the file
    // description, which must still be alive.
    const FileTensor& source = model_.tensors[size_t(in)];
    if (source.data.data == nullptr) throw Fail("dequantizes a tensor that is not constant");
    Tensor& out = Output(op, tensors_[size_t(in)].shape);
    out.constant = true;
    if (source.type == ElementType::kFloat16) {
      out.values.resize(source.data.size / 2);
      for (size_t i = 0; i < out.values.size(); ++i) {
        uint16_t half;
        // Copied byte by byte because the file's data need not be aligned for a uint16_t.
        std::memcpy(&half, source.data.data + i * 2, 2);
        out.values[i] = HalfToFloat(half);
      }
    } else if (source.type == ElementType::kFloat32) {
      out.values = tensors_[size_t(in)].values;
    } else {
      throw Fail("dequantizes a type the network does not support");
    }
  }

  static Spatial Geometry(const Shape& in, const Shape& out, int kernelH, int kernelW) {
    Spatial s;
    s.inH = in.h, s.inW = in.w, s.inC = in.c;
    s.outH = out.h, s.outW = out.w, s.outC = out.c;
    s.kernelH = kernelH, s.kernelW = kernelW;
    return s;
  }

  // Fills in stride, dilation, padding and activation, and works out the output height and width
  // for both the geometry and the shape. The kernel size and the input must already be set in s.
  void Windowed(Spatial& s, const OperatorOptions& o, Shape& out) {
    const auto inRange = [](int value) { return value >= 1 && value <= 1024; };
    // The limits keep ConvAxis within int: a kernel and a dilation of 1024 span about a million
    // cells. They also refuse a stride of 0, which would divide by zero.
    if (!inRange(o.strideH) || !inRange(o.strideW) || !inRange(o.dilationH) || !inRange(o.dilationW) ||
        !inRange(s.kernelH) || !inRange(s.kernelW)) {
      throw Fail("has a stride, dilation or window out of range");
    }
    s.strideH = o.strideH, s.strideW = o.strideW, s.dilationH = o.dilationH, s.dilationW = o.dilationW;
    const Axis y = ConvAxis(s.inH, s.kernelH, s.strideH, s.dilationH, o.paddingValid);
    const Axis x = ConvAxis(s.inW, s.kernelW, s.strideW, s.dilationW, o.paddingValid);
    s.outH = out.h = y.out, s.outW = out.w = x.out;
    s.padTop = y.padBefore, s.padLeft = x.padBefore;
    s.activation = o.activation;
  }

  void Conv(const FileOperator& op) {
    const Tensor& in = Activations(op, 0);
    const Tensor& weights = Constant(op, 1);
    const Shape w = weights.shape;  // [out][kh][kw][in]
    if (w.c != in.shape.c) throw Fail("has weights for another number of input channels");
    // Height and width are placeholders until Windowed fills them in.
    Shape out{1, 0, 0, w.n};
    Step step = MakeStep(StepKind::kConv, Geometry(in.shape, out, w.h, w.w));
    Windowed(step.spatial, op.options, out);
    step.spatial.outC = w.n;
    const int packed = PackedChannels(w.n);
    // Output channels are rounded up to the packed width, and the surplus ones keep zero weights
    // so that they add nothing.
    step.weights.assign(size_t(w.h) * w.w * w.c * packed, 0.f);
    for (int o = 0; o < w.n; ++o) {
      for (size_t tap = 0; tap < size_t(w.h) * w.w; ++tap) {
        for (int i = 0; i < w.c; ++i) {
          // Moves the output channel from outermost to innermost, so the weights of all outputs
          // for one input value lie side by side. With a 2 x 2 kernel, 3 inputs and a packed width
          // of 8, the weight for tap 1, input 2, output 5 goes from place 65 to place 45.
          step.weights[(tap * w.c + i) * packed + o] = weights.values[(size_t(o) * w.h * w.w + tap) * w.c + i];
        }
      }
    }
    step.bias = BiasOrZero(op, 2, w.n);
    // The bias gets the same zero filling, to match the packed width of the weights.
    step.bias.resize(size_t(packed), 0.f);
    Finish(std::move(step), op, in, out);
  }

  // An omitted bias becomes zeros, so the kernels get a full-length array either way.
  std::vector<float> BiasOrZero(const FileOperator& op, size_t slot, int channels) {
    if (slot >= op.inputs.size() || op.inputs[slot] < 0) return std::vector<float>(size_t(channels), 0.f);
    const Tensor& bias = Constant(op, slot);
    if (bias.values.size() != size_t(channels)) throw Fail("has a bias of another length than its channels");
    return bias.values;
  }

  void Depthwise(const FileOperator& op) {
    const Tensor& in = Activations(op, 0);
    const Tensor& weights = Constant(op, 1);
    const Shape w = weights.shape;  // [1][kh][kw][channels]
    // The kernel pairs channel i of the input with weight i of each tap, so a multiplier or a
    // differing channel count has no meaning for it.
    if (op.options.depthMultiplier != 1 || w.n != 1 || w.c != in.shape.c) {
      throw Fail("is a depthwise convolution other than one weight per channel");
    }
    Shape out{1, 0, 0, w.c};
    Step step = MakeStep(StepKind::kDepthwise, Geometry(in.shape, out, w.h, w.w));
    Windowed(step.spatial, op.options, out);
    step.weights = weights.values;
    step.bias = BiasOrZero(op, 2, w.c);
    Finish(std::move(step), op, in, out);
  }

  // Unlike the other convolutions, this one takes its output size from the file and then checks
  // that stride and padding lead to it.
  void TransposeConv(const FileOperator& op) {
    const Tensor& in = Activations(op, 0);
    const Tensor& weights = Constant(op, 1);
    const Shape w = weights.shape;  // [out][kh][kw][in]
    if (w.c != in.shape.c) throw Fail("has weights for another number of input channels");
    if (op.outputs.size() != 1) throw Fail("must have one output");
    const Shape out = tensors_[size_t(op.outputs[0])].shape;
    int padding = 1, strideW = 0, strideH = 0;
    // The options are raw bytes: padding, stride across and stride down, four bytes each. Anything
    // after the first twelve is ignored.
    if (op.customOptions.size >= 12) {
      std::memcpy(&padding, op.customOptions.data, 4);
      std::memcpy(&strideW, op.customOptions.data + 4, 4);
      std::memcpy(&strideH, op.customOptions.data + 8, 4);
    } else if (op.customOptions.size == 0) {
      // Without options the stride is the ratio of the sizes, 16 / 8 giving 2. A ratio that does
      // not come out even, such as 17 / 8, is caught below, as 8 * 2 is not 17.
      strideH = out.h / in.shape.h, strideW = out.w / in.shape.w;
    } else {
      throw Fail("has custom options of an unknown form");
    }
    if ((padding != 1 && padding != 2) || strideH < 1 || strideW < 1 || strideH > 64 || strideW > 64) {
      throw Fail("has a padding or stride out of range");
    }
    Step step = MakeStep(StepKind::kTransposeConv, Geometry(in.shape, out, w.h, w.w));
    step.spatial.strideH = strideH, step.spatial.strideW = strideW;
    // Checks one axis and returns the cells to cut off in front. With 8 in, kernel 4 and stride 2
    // the full result is 18; padding 1 expects 16 and cuts 1 from each side, while padding 2 keeps
    // all 18.
    const auto axis = [&](int inSize, int kernel, int stride, int outSize) {
      const int full = (inSize - 1) * stride + kernel;
      const int expected = padding == 2 ? full : inSize * stride;
      if (outSize != expected) throw Fail("has an output of another size than its stride makes");
      return padding == 2 ? 0 : std::max(0, full - outSize) / 2;
    };
    step.spatial.padTop = axis(in.shape.h, w.h, strideH, out.h);
    step.spatial.padLeft = axis(in.shape.w, w.w, strideW, out.w);
    if (out.c != w.n) throw Fail("has an output of another depth than its weights");
    step.weights = weights.values;
    step.bias = BiasOrZero(op, 2, w.n);
    Finish(std::move(step), op, in, out);
  }

  void AveragePool(const FileOperator& op) {
    const Tensor& in = Activations(op, 0);
    // Pooling keeps the channel count. A window size the file left out is 0 and fails the range
    // check in Windowed.
    Shape out{1, 0, 0, in.shape.c};
    Step step = MakeStep(StepKind::kAveragePool, Geometry(in.shape, out, op.options.filterH, op.options.filterW));
    OperatorOptions options = op.options;
    options.dilationH = options.dilationW = 1;
    Windowed(step.spatial, options, out);
    Finish(std::move(step), op, in, out);
  }

  void Mean(const FileOperator& op) {
    const Tensor& in = Activations(op, 0);
    if (op.inputs.size() != 2 || op.inputs[1] < 0) throw Fail("lacks its axes");
    const Tensor& axes = tensors_[size_t(op.inputs[1])];
    // Sorted in a copy, so the axes may come in either order. They are read from ints directly
    // because Activations refuses constants without floats.
    std::vector<int32_t> sorted = axes.ints;
    std::sort(sorted.begin(), sorted.end());
    if (!axes.constant || sorted != std::vector<int32_t>{1, 2}) throw Fail("takes a mean over axes other than height and width");
    // ToShape pads on the left, so [1, c] and [1, 1, 1, c] both compare equal to this shape.
    const Shape out{1, 1, 1, in.shape.c};  // kept or dropped, the same four dimensions here
    Step step = MakeStep(StepKind::kGlobalAverage, Spatial());
    step.pixels = in.shape.h * in.shape.w;
    step.channels = in.shape.c;
    Finish(std::move(step), op, in, out);
  }

  void Binary(const FileOperator& op, BinaryKind kind) {
    const Tensor* a = &Activations(op, 0);
    const Tensor* b = &Activations(op, 1);
    // True if t holds one value per channel to be spread over a larger other. Two equal 1 x 1
    // shapes give false and are combined value by value.
    const auto perChannel = [](const Tensor& t, const Tensor& other) {
      return t.shape.h == 1 && t.shape.w == 1 && t.shape.c == other.shape.c && other.shape.Count() != t.shape.Count();
    };
    // The kernel spreads only its second operand. For 1 x 1 x 16 with 36 x 64 x 16 the two trade
    // places, so the larger one comes first and sets the output shape.
    if (perChannel(*a, *b)) std::swap(a, b);  // both operations commute
    Step step = MakeStep(StepKind::kBinary, Spatial());
    step.binary = kind;
    step.activation = op.options.activation;
    step.perChannel = perChannel(*b, *a);
    if (!step.perChannel && !(a->shape == b->shape)) throw Fail("broadcasts in a way the network does not support");
    step.pixels = a->shape.h * a->shape.w;
    step.channels = a->shape.c;
    // Taken after the swap; Finish stores the first operand in the same way.
    step.inputs[1] = Id(*b);
    Finish(std::move(step), op, *a, a->shape);
  }

  void Unary(const FileOperator& op, UnaryKind kind) {
    const Tensor& in = Activations(op, 0);
    Step step = MakeStep(StepKind::kUnary, Spatial());
    step.unary = kind;
    step.count = in.shape.Count();
    Finish(std::move(step), op, in, in.shape);
  }

  void Resize(const FileOperator& op) {
    const Tensor& in = Activations(op, 0);
    if (op.inputs.size() != 2 || op.inputs[1] < 0) throw Fail("lacks its size");
    // Holds height, then width. Both must be known at load because the output's buffer is planned
    // from them.
    const Tensor& size = tensors_[size_t(op.inputs[1])];
    if (!size.constant || size.ints.size() != 2 || size.ints[0] < 1 || size.ints[1] < 1) {
      throw Fail("has a size that is not two constant positive numbers");
    }
    const Shape out{1, size.ints[0], size.ints[1], in.shape.c};
    Step step = MakeStep(StepKind::kResize, Geometry(in.shape, out, 1, 1));
    step.alignCorners = op.options.alignCorners;
    step.halfPixelCenters = op.options.halfPixelCenters;
    Finish(std::move(step), op, in, out);
  }

  // The common end of every operator that runs as a step. The output is marked as made only here,
  // after the inputs were fetched, so an operator cannot read its own output.
  void Finish(Step step, const FileOperator& op, const Tensor& in, const Shape& out) {
    step.inputs[0] = Id(in);
    step.output = Id(Output(op, out));
    Push(std::move(step));
  }

  const ModelDescription& model_;
  std::vector<Tensor>& tensors_;
  std::vector<Step>& steps_;
  size_t index_ = 0;
};

// Gives each made tensor a buffer, reusing one whose tensors' readers have all run.
void PlanBuffers(Network::Plan& plan);

}  // namespace

// Owns the file's bytes for the length of the call, as the description points into them. Whatever
// the network keeps is copied, so the bytes can go when this returns.
std::unique_ptr<Network> Network::Load(std::vector<uint8_t> file, const KernelTable& kernels) {
  const ModelDescription model = ReadModelFile({file.data(), file.size()});
  std::unique_ptr<Network> network(new Network(kernels));
  Plan& plan = *network->plan_;
  plan.tensors.resize(model.tensors.size());
  for (size_t i = 0; i < model.tensors.size(); ++i) {
    const FileTensor& source = model.tensors[i];
    Tensor& tensor = plan.tensors[i];
    tensor.shape = ToShape(source.shape);
    // Neither constant nor defined yet: the input is marked below, the others as their operators
    // are added.
    if (source.data.data == nullptr) continue;
    tensor.constant = tensor.defined = true;
    // Float16 constants are left without values here; Dequantize converts those that are used.
    if (source.type == ElementType::kFloat32) {
      tensor.values.resize(source.data.size / 4);
      std::memcpy(tensor.values.data(), source.data.data, source.data.size);
    } else if (source.type == ElementType::kInt32) {
      tensor.ints.resize(source.data.size / 4);
      std::memcpy(tensor.ints.data(), source.data.data, source.data.size);
    }
  }
  if (model.inputs.size() != 1 || model.outputs.size() != 1) throw ModelError("the network must have one input and one output");
  plan.input = model.inputs[0];
  plan.output = model.outputs[0];
  Tensor& input = plan.tensors[size_t(plan.input)];
  if (model.tensors[size_t(plan.input)].type != ElementType::kFloat32 || input.constant || input.shape.n != 1) {
    throw ModelError("the network's input must be one float32 picture");
  }
  // Must come before the operators are added, or the first one to read the input would be refused.
  input.defined = true;

  Builder builder(model, plan.tensors, plan.steps);
  for (size_t i = 0; i < model.operators.size(); ++i) {
    builder.operatorIndex_ = i;
    builder.Add(model.operators[i]);
  }
  const Tensor& output = plan.tensors[size_t(plan.output)];
  // An output folded into a constant is refused too, since it has no planned buffer.
  if (!output.defined || output.constant || model.tensors[size_t(plan.output)].type != ElementType::kFloat32) {
    throw ModelError("the network's output is not made by its operators");
  }
  PlanBuffers(plan);
  network->inputH_ = input.shape.h, network->inputW_ = input.shape.w, network->inputC_ = input.shape.c;
  network->outputH_ = output.shape.h, network->outputW_ = output.shape.w, network->outputC_ = output.shape.c;
  return network;
}

namespace {

// Walks the steps in running order, taking a buffer for each output and giving back those read for
// the last time. It needs the complete list of steps, because lastUse is final only then.
void PlanBuffers(Network::Plan& plan) {
  std::multimap<size_t, int> free;  // capacity -> buffer
  const auto take = [&](Tensor& tensor) {
    const size_t count = tensor.shape.Count();
    // The smallest free buffer that is large enough; buffers never grow, so a smaller one is no
    // use.
    const auto fit = free.lower_bound(count);
    if (fit != free.end()) {
      tensor.buffer = fit->second;
      free.erase(fit);
    } else {
      tensor.buffer = int(plan.buffers.size());
      plan.buffers.emplace_back(count);
    }
  };
  // The input needs its buffer before the first step. It is never given back, so what the caller
  // wrote survives a run.
  take(plan.tensors[size_t(plan.input)]);
  std::vector<std::vector<int>> endsAt(plan.steps.size());
  for (size_t t = 0; t < plan.tensors.size(); ++t) {
    const Tensor& tensor = plan.tensors[t];
    // The output is held back as well, or a later step could overwrite the result before it is
    // read.
    if (tensor.constant || !tensor.defined || int(t) == plan.input || int(t) == plan.output) continue;
    endsAt[tensor.lastUse].push_back(int(t));
  }
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    // Taken before this step's inputs are freed, so a step never writes into a buffer it is still
    // reading.
    take(plan.tensors[size_t(plan.steps[i].output)]);
    for (int t : endsAt[i]) {
      const int buffer = plan.tensors[size_t(t)].buffer;
      // Filed under the buffer's own capacity and not the tensor's count: a 1000-float buffer lent
      // to a 600-float tensor goes back as 1000. A tensor nobody reads has lastUse 0 and may have
      // no buffer yet, hence the test.
      if (buffer >= 0) free.emplace(plan.buffers[size_t(buffer)].size(), buffer);
    }
  }
  for (Tensor& tensor : plan.tensors) {
    if (tensor.constant) tensor.data = tensor.values.data();
    else if (tensor.buffer >= 0) tensor.data = plan.buffers[size_t(tensor.buffer)].data();
  }
}

}  // namespace

// Runs the steps in the order they were added, which puts each tensor's maker before its readers.
// All results go into the shared planned buffers, so one network can serve only one run at a time.
void Network::Run() {
  Plan& plan = *plan_;
  for (const Step& step : plan.steps) {
    const float* a = plan.tensors[size_t(step.inputs[0])].data;
    const float* b = step.inputs[1] >= 0 ? plan.tensors[size_t(step.inputs[1])].data : nullptr;
    float* out = plan.tensors[size_t(step.output)].data;
    switch (step.kind) {
      case StepKind::kConv: kernels_.conv(step.spatial, a, step.weights.data(), step.bias.data(), out); break;
      case StepKind::kDepthwise: kernels_.depthwise(step.spatial, a, step.weights.data(), step.bias.data(), out); break;
      case StepKind::kTransposeConv:
        kernels_.transposeConv(step.spatial, a, step.weights.data(), step.bias.data(), out);
        break;
      case StepKind::kAveragePool: kernels_.averagePool(step.spatial, a, out); break;
      case StepKind::kGlobalAverage: kernels_.globalAverage(a, step.pixels, step.channels, out); break;
      case StepKind::kUnary: kernels_.unary(step.unary, a, out, step.count); break;
      case StepKind::kBinary:
        kernels_.binary(step.binary, step.activation, a, b, step.perChannel, out, step.pixels, step.channels);
        break;
      case StepKind::kResize:
        kernels_.resizeBilinear(step.spatial, step.alignCorners, step.halfPixelCenters, a, out);
        break;
    }
  }
}

// An empty result stands for a file that cannot be opened as well as for an empty one.
std::vector<uint8_t> ReadFileBytes(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return bytes;
  // Closes the file on every way out, including an insert that runs out of memory.
  std::unique_ptr<FILE, int (*)(FILE*)> owner(file, &std::fclose);
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  return bytes;
}

}  // namespace segmentation
