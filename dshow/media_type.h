// Media types: CMediaType owns an AM_MEDIA_TYPE's format block and format
// object reference; the free functions handle the task-allocated copies that
// belong to callers of the interfaces.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <memory>

namespace dshow {

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  CMediaType(const CMediaType& other);
  ~CMediaType();
  // Deep copy: the format block is copied and pUnk gets a reference of its
  // own. When memory runs out the type is left empty; use Set to learn it.
  CMediaType& operator=(const CMediaType& other);
  CMediaType& operator=(const AM_MEDIA_TYPE& other);
  HRESULT Set(const AM_MEDIA_TYPE& other);

  // Same major type, subtype, format type, format length and format bytes.
  bool operator==(const CMediaType& other) const;
  bool operator!=(const CMediaType& other) const { return !(*this == other); }

  // Gives a format block of exactly `length` bytes: the current one when it
  // already has that length, otherwise a new one (the old one is freed).
  // Null when memory runs out; the type then keeps its old block.
  BYTE* AllocFormatBuffer(ULONG length);
  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }

  void SetType(const GUID* type) { majortype = *type; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  void SetFormatType(const GUID* type) { formattype = *type; }
  void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
  void SetSampleSize(ULONG size);
};

// Frees what the type owns (format block, pUnk) and leaves it empty.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees a task-allocated type and what it owns.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Deep copy into an empty target; E_OUTOFMEMORY leaves the target empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A task-allocated deep copy for a caller, who frees it with DeleteMediaType.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

// Owns a task-allocated type handed out by an interface (a sample's, an
// enumerator's) and frees it with DeleteMediaType.
struct TaskMediaTypeDeleter {
  void operator()(AM_MEDIA_TYPE* type) const { DeleteMediaType(type); }
};
using TaskMediaType = std::unique_ptr<AM_MEDIA_TYPE, TaskMediaTypeDeleter>;

// Image size of a bitmap header: each row padded to 4 bytes, times the
// absolute height, computed in wrapping 32-bit unsigned arithmetic.
DWORD GetBitmapSize(const BITMAPINFOHEADER* header);

}  // namespace dshow
