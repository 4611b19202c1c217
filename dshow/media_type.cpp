/*
 * Copies, compares and frees media types along with the two things they own, the format block and
 * the pUnk reference. CMediaType rests on the free functions: Set frees the old contents and then
 * calls CopyMediaType, and the destructor calls FreeMediaType. Format blocks come from the COM
 * task allocator, so the same functions serve both the class and the raw structures handed to
 * callers.
 */
#include "dshow/media_type.h"

#include <cstdint>
#include <cstring>

namespace dshow {
namespace {

// Overwrites the pointers without freeing them, so anything the type owned must be gone already.
void ResetToEmpty(AM_MEDIA_TYPE& type) {
  std::memset(&type, 0, sizeof(type));
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 1;
}

}  // namespace

CMediaType::CMediaType() : AM_MEDIA_TYPE() { ResetToEmpty(*this); }

CMediaType::CMediaType(const CMediaType& other) : CMediaType() { Set(other); }

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& other) {
  Set(other);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  Set(other);
  return *this;
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& other) {
  // Self-assignment has to stop here, since the next step would free the very block to be copied.
  if (&other == this) return S_OK;
  FreeMediaType(*this);
  HRESULT result = CopyMediaType(this, &other);
  if (FAILED(result)) ResetToEmpty(*this);
  return result;
}

bool CMediaType::operator==(const CMediaType& other) const {
  if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype ||
      cbFormat != other.cbFormat) {
    return false;
  }
  if (cbFormat == 0) return true;
  return pbFormat != nullptr && other.pbFormat != nullptr &&
         std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (pbFormat != nullptr && cbFormat == length) return pbFormat;
  // A new block is uninitialised and the old bytes are not carried over; the caller fills it.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return block;
}

void CMediaType::SetSampleSize(ULONG size) {
  lSampleSize = size;
  // A size of 0 stands for samples of varying size.
  bFixedSizeSamples = size != 0;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
  CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk != nullptr) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  *target = *source;
  if (source->cbFormat != 0 && source->pbFormat != nullptr) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
      target->cbFormat = 0;
      // The structure copy brought over the source's pUnk without a reference; left in place, a
      // later FreeMediaType would release one that was never taken.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    // A length without a block, or a block without a length, becomes no format at all.
    target->pbFormat = nullptr;
    target->cbFormat = 0;
  }
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (copy == nullptr) return nullptr;
  if (FAILED(CopyMediaType(copy, source))) {
    CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

DWORD GetBitmapSize(const BITMAPINFOHEADER* header) {
  const uint32_t width = static_cast<uint32_t>(header->biWidth);
  const uint32_t bits = header->biBitCount;
  // A row of 10 pixels at 24 bits has 240 bits; (240 + 31) / 32 is 8, so the stride is 32 bytes.
  const uint32_t stride = ((width * bits + 31u) / 32u) * 4u;
  const int32_t height = header->biHeight;
  // Negative heights mark top-down bitmaps. Negating as unsigned also works for the lowest 32-bit
  // value, where signed negation would overflow.
  const uint32_t rows = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
  return stride * rows;
}

}  // namespace dshow
