/*
 * Makes a filter with a single output pin that streams plain frames, each filled with one byte
 * value, and that can end or fail at a chosen sample. Creating the filter also creates the pin,
 * and both report trouble through the same result pointer. On connection the pin describes its one
 * video type and settles the buffers. Each streaming thread then starts by setting the sample
 * index to 0 and fills buffers until the ending set by the test is reached. Those settings are
 * atomics, since the test and the streaming thread both use them.
 */
#include "tests/dshow/pattern_source.h"

#include <dshow.h>

#include <cstring>
#include <new>
#include <stdexcept>

const CLSID kClsidPatternSource = {0x5b1c1f0e, 0x8c0d, 0x4f3e, {0x9a, 0x51, 0x2e, 0x47, 0x11, 0x6a, 0x0b, 0x93}};

// Returns null and leaves result untouched when there is no memory for the filter. A failure to
// make the pin comes back through result, with a filter that is not null.
dshow::CUnknown* PatternSource::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) PatternSource(outer, result);
}

PatternSource::PatternSource(IUnknown* outer, HRESULT* result)
    : CSource(L"Pattern source", outer, kClsidPatternSource) {
  dshow::CAutoLock lock(&stateLockObject);
  stream_ = new (std::nothrow) PatternStream(result, this);
  if (stream_ == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
}

PatternStream::PatternStream(HRESULT* result, PatternSource* owner)
    : CSourceStream(L"Pattern pin", result, owner, L"Pattern") {}

HRESULT PatternStream::GetMediaType(dshow::CMediaType* type) {
  if (throwFromTypes_) throw std::bad_alloc();
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (info == nullptr) return E_OUTOFMEMORY;
  std::memset(info, 0, sizeof(*info));
  info->AvgTimePerFrame = PatternSource::kFrameTime;
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = PatternSource::kWidth;
  info->bmiHeader.biHeight = PatternSource::kHeight;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 32;
  info->bmiHeader.biCompression = BI_RGB;
  // GetBitmapSize reads the width, height and bit count, so they must be set first: 320 * 240 * 4
  // = 307200.
  info->bmiHeader.biSizeImage = dshow::GetBitmapSize(&info->bmiHeader);
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(&MEDIASUBTYPE_RGB32);
  type->SetFormatType(&FORMAT_VideoInfo);
  type->SetTemporalCompression(FALSE);
  type->SetSampleSize(info->bmiHeader.biSizeImage);
  return S_OK;
}

HRESULT PatternStream::DecideBufferSize(IMemAllocator* memAllocator, ALLOCATOR_PROPERTIES* request) {
  dshow::CAutoLock autoLock(lock);
  // Kept before the next line overwrites what the caller passed in.
  requestedBuffers_ = request->cBuffers;
  request->cBuffers = 2;
  request->cbBuffer = PatternSource::kWidth * PatternSource::kHeight * 4;
  ALLOCATOR_PROPERTIES actual;
  HRESULT result = memAllocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  // An allocator may grant more than asked, but a smaller buffer could not hold a frame.
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT PatternStream::OnThreadCreate() {
  sampleIndex_ = 0;
  ++threadStarts_;
  return S_OK;
}

HRESULT PatternStream::FillBuffer(IMediaSample* sample) {
  Sleep(2);
  // Checked before anything is written, so a limit of 5 fills samples 0 to 4, and 0 ends the
  // stream at the first call. A negative limit never ends it.
  if (endAfter_ >= 0 && sampleIndex_ >= endAfter_) {
    if (ending_ == PatternEnding::Throw) throw std::runtime_error("a fault inside a fill");
    return ending_ == PatternEnding::Error ? E_FAIL : S_FALSE;
  }
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  std::memset(buffer, sampleIndex_ & 0xFF, sample->GetSize());
  // kFrameTime is 64 bits wide, and so is the product; in 32 bits it would overflow at sample
  // 6443.
  REFERENCE_TIME start = sampleIndex_ * PatternSource::kFrameTime;
  REFERENCE_TIME stop = start + PatternSource::kFrameTime;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  ++sampleIndex_;
  return S_OK;
}
