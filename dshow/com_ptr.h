// Owns one COM reference. Out-parameters are filled through Put(), which
// drops the old reference first.
#pragma once

#include <unknwn.h>

#include <utility>

namespace dshow {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes a reference of its own on the pointer.
  explicit ComPtr(T* pointer) : pointer_(pointer) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.pointer_) {}
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  T** Put() {
    Reset();
    return &pointer_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // Hands the reference to the caller.
  T* Detach() { return std::exchange(pointer_, nullptr); }
  // Takes over a reference the caller owns.
  void Attach(T* pointer) {
    Reset();
    pointer_ = pointer;
  }
  void Reset() {
    if (T* old = std::exchange(pointer_, nullptr)) old->Release();
  }

  template <typename U>
  HRESULT As(ComPtr<U>& result) const {
    return pointer_->QueryInterface(__uuidof(U), result.PutVoid());
  }

 private:
  T* pointer_ = nullptr;
};

}  // namespace dshow
