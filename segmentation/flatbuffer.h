// A bounds-checked reader of FlatBuffers tables, as a model file holds
// them. The file is outside input: every offset, vtable and vector is
// checked against the file's size before it is read, and a bad one throws
// ModelError rather than reading past the end.
// Threads: a reader only reads; any number may share one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace segmentation {

// A model file that cannot be used: malformed, or asking for what the
// network does not support. The message says which.
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Bytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class FbVector;

// One table: its fields by index, each with the default the schema gives
// when the field is absent.
class FbTable {
 public:
  FbTable() = default;
  FbTable(Bytes file, size_t position);  // checks the table and its vtable

  bool Has(int field) const { return FieldOffset(field) != 0; }
  uint8_t U8(int field, uint8_t fallback = 0) const;
  int32_t I32(int field, int32_t fallback = 0) const;
  uint32_t U32(int field, uint32_t fallback = 0) const;
  uint64_t U64(int field, uint64_t fallback = 0) const;
  FbTable Table(int field) const;     // an empty table (no fields) when absent
  FbVector Vector(int field, size_t elementSize) const;  // empty when absent
  std::string String(int field) const;                   // empty when absent

 private:
  size_t FieldOffset(int field) const;
  size_t ScalarAt(int field, size_t width) const;  // the field's position, 0 when absent
  template <typename T>
  T Scalar(int field, T fallback) const;

  Bytes file_;
  size_t position_ = 0;
  size_t vtable_ = 0;
  size_t vtableSize_ = 0;
};

// A vector of scalars or of tables; the element count is checked against
// the file at construction.
class FbVector {
 public:
  FbVector() = default;
  FbVector(Bytes file, size_t position, size_t elementSize);

  size_t Size() const { return count_; }
  int32_t I32(size_t index) const;
  FbTable Table(size_t index) const;
  Bytes Raw() const { return {file_.data + begin_, count_ * elementSize_}; }

 private:
  Bytes file_;
  size_t begin_ = 0;
  size_t count_ = 0;
  size_t elementSize_ = 1;
};

// The file's root table.
FbTable RootTable(Bytes file);

}  // namespace segmentation
