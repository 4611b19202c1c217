// The checked FlatBuffers reads (see flatbuffer.h). Positions are kept as
// size_t and compared before any addition could pass the file's end.
#include "segmentation/flatbuffer.h"

#include <cstring>

namespace segmentation {
namespace {

// The size is tested by subtraction, so a huge position or width cannot wrap round: in a 100-byte
// file, 4 bytes at 98 throw because 4 > 2.
void Need(Bytes file, size_t position, size_t width) {
  if (position > file.size || width > file.size - position) throw ModelError("the model file is truncated or malformed");
}

template <typename T>
T ReadAt(Bytes file, size_t position) {
  Need(file, position, sizeof(T));
  T value;
  // Copied rather than cast, because a position in the file need not be aligned for T.
  std::memcpy(&value, file.data + position, sizeof(T));
  return value;
}

// Where the uoffset at `position` points.
size_t Follow(Bytes file, size_t position) {
  const uint32_t offset = ReadAt<uint32_t>(file, position);
  // The read above proved position + 4 fits, so this subtraction cannot wrap. A target exactly at
  // the file's end passes here and fails at the next read.
  if (offset > file.size - position) throw ModelError("an offset points outside the model file");
  return position + offset;
}

}  // namespace

FbTable::FbTable(Bytes file, size_t position) : file_(file), position_(position) {
  const int32_t back = ReadAt<int32_t>(file, position);
  // The distance is signed, so the vtable may lie before or after the table: at position 100, 20
  // gives 80 and -20 gives 120. 64-bit signed arithmetic keeps a negative result visible to the
  // test below.
  const int64_t vtable = int64_t(position) - int64_t(back);
  if (vtable < 0 || uint64_t(vtable) > file.size) throw ModelError("a table's vtable lies outside the model file");
  vtable_ = size_t(vtable);
  vtableSize_ = ReadAt<uint16_t>(file, vtable_);
  if (vtableSize_ < 4 || vtableSize_ % 2 != 0) throw ModelError("a table's vtable is malformed");
  Need(file, vtable_, vtableSize_);
}

size_t FbTable::FieldOffset(int field) const {
  if (file_.data == nullptr || field < 0) return 0;
  // Entries follow a 4-byte head: field 3 sits at byte 10 and needs a vtable of at least 12 bytes.
  // A shorter vtable means the field is absent, not an error.
  const size_t entry = 4 + size_t(field) * 2;
  if (entry + 2 > vtableSize_) return 0;
  return ReadAt<uint16_t>(file_, vtable_ + entry);
}

// 0 can stand for "absent" because a present field has a non-zero offset, which makes its position
// non-zero too.
size_t FbTable::ScalarAt(int field, size_t width) const {
  const size_t offset = FieldOffset(field);
  if (offset == 0) return 0;
  if (offset > file_.size - position_) throw ModelError("a field lies outside the model file");
  Need(file_, position_ + offset, width);
  return position_ + offset;
}

// The fallback's type picks T, and so the number of bytes checked and read.
template <typename T>
T FbTable::Scalar(int field, T fallback) const {
  const size_t at = ScalarAt(field, sizeof(T));
  return at != 0 ? ReadAt<T>(file_, at) : fallback;
}

uint8_t FbTable::U8(int field, uint8_t fallback) const { return Scalar(field, fallback); }
int32_t FbTable::I32(int field, int32_t fallback) const { return Scalar(field, fallback); }
uint32_t FbTable::U32(int field, uint32_t fallback) const { return Scalar(field, fallback); }
uint64_t FbTable::U64(int field, uint64_t fallback) const { return Scalar(field, fallback); }

FbTable FbTable::Table(int field) const {
  const size_t at = ScalarAt(field, 4);
  return at != 0 ? FbTable(file_, Follow(file_, at)) : FbTable();
}

FbVector FbTable::Vector(int field, size_t elementSize) const {
  const size_t at = ScalarAt(field, 4);
  return at != 0 ? FbVector(file_, Follow(file_, at), elementSize) : FbVector();
}

std::string FbTable::String(int field) const {
  // The length comes from the vector's count, so zero bytes inside the text are kept.
  const FbVector bytes = Vector(field, 1);
  const Bytes raw = bytes.Raw();
  return raw.data != nullptr ? std::string(reinterpret_cast<const char*>(raw.data), raw.size) : std::string();
}

FbVector::FbVector(Bytes file, size_t position, size_t elementSize) : file_(file), elementSize_(elementSize) {
  const uint32_t count = ReadAt<uint32_t>(file, position);
  begin_ = position + 4;
  // Divides instead of multiplying, so a large count cannot overflow: with 40 bytes left and
  // 8-byte elements, 5 pass and 6 throw.
  if (elementSize == 0 || count > (file.size - begin_) / elementSize) {
    throw ModelError("a vector runs past the end of the model file");
  }
  count_ = count;
}

int32_t FbVector::I32(size_t index) const {
  if (index >= count_ || elementSize_ != 4) throw ModelError("a vector index is out of range");
  return ReadAt<int32_t>(file_, begin_ + index * 4);
}

FbTable FbVector::Table(size_t index) const {
  if (index >= count_ || elementSize_ != 4) throw ModelError("a vector index is out of range");
  // Each element holds an offset counted from that element's own position, not from the vector's
  // start.
  return FbTable(file_, Follow(file_, begin_ + index * 4));
}

FbTable RootTable(Bytes file) {
  const uint32_t offset = ReadAt<uint32_t>(file, 0);
  if (offset >= file.size) throw ModelError("the model file's root lies outside it");
  return FbTable(file, offset);
}

}  // namespace segmentation
