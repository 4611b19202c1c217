#include "producer_app/sources/video_file_source.h"

#include <mfapi.h>
#include <mferror.h>
#include <propvarutil.h>

#include <cstdio>

#include "libyuv/convert_argb.h"
#include "libyuv/planar_functions.h"
#include "stream/frame_pacer.h"

namespace producer_app {
namespace {

constexpr DWORD kVideo = DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
constexpr LONGLONG kOneSecond = 10000000;  // 100-ns units, as Media Foundation's times are
// Samples read in one go at most, to catch up after a stall; beyond that
// the clock starts again from the frame reached.
constexpr int kMostSamplesARead = 30;
// No side of a frame beyond this is sent (the camera's own limit).
constexpr UINT32 kLargestSide = 16384;

std::wstring Code(HRESULT result) {
  wchar_t code[16];
  std::swprintf(code, 16, L"0x%08lx", static_cast<unsigned long>(result));
  return code;
}

}  // namespace

VideoFileSource::~VideoFileSource() {
  next_ = {};
  reader_ = {};
  if (started_) MFShutdown();
}

bool VideoFileSource::ChooseOutput() {
  // What the decoders give without a converter of their own: NV12 from
  // H.264 and most others, YUY2 or RGB32 from a few.
  for (const GUID& subtype : {MFVideoFormat_NV12, MFVideoFormat_YUY2, MFVideoFormat_RGB32}) {
    dshow::ComPtr<IMFMediaType> type;
    if (FAILED(MFCreateMediaType(type.Put())) || FAILED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) ||
        FAILED(type->SetGUID(MF_MT_SUBTYPE, subtype))) {
      return false;
    }
    if (SUCCEEDED(reader_->SetCurrentMediaType(kVideo, nullptr, type.Get()))) return ReadType();
  }
  return false;
}

bool VideoFileSource::ReadType() {
  dshow::ComPtr<IMFMediaType> type;
  UINT32 width = 0, height = 0, numerator = 0, denominator = 0;
  if (FAILED(reader_->GetCurrentMediaType(kVideo, type.Put())) || FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype_)) ||
      FAILED(MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &width, &height)) || width == 0 || height == 0 ||
      width > kLargestSide || height > kLargestSide) {
    return false;
  }
  width_ = int(width);
  height_ = int(height);
  UINT32 stride = 0;
  if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) {
    stride_ = LONG(stride);  // negative for bottom-up RGB
  } else if (FAILED(MFGetStrideForBitmapInfoHeader(subtype_.Data1, width, &stride_))) {
    return false;
  }
  rate_ = 0;
  if (SUCCEEDED(MFGetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, &numerator, &denominator)) && denominator != 0) {
    const double rate = double(numerator) / denominator;
    if (rate >= 1 && rate <= 240) rate_ = rate;
  }
  return true;
}

bool VideoFileSource::Open(std::wstring& error) {
  const HRESULT started = MFStartup(MF_VERSION, MFSTARTUP_FULL);
  if (FAILED(started)) {
    error = L"Media Foundation could not be started (" + Code(started) + L").";
    return false;
  }
  started_ = true;
  const HRESULT opened = MFCreateSourceReaderFromURL(path_.c_str(), nullptr, reader_.Put());
  if (FAILED(opened)) {
    error = L"The video file " + path_ + L" cannot be opened (" + Code(opened) + L").";
    return false;
  }
  // Audio is not read at all, so its decoder neither runs nor queues.
  reader_->SetStreamSelection(DWORD(MF_SOURCE_READER_ALL_STREAMS), FALSE);
  if (FAILED(reader_->SetStreamSelection(kVideo, TRUE))) {
    error = L"The file " + path_ + L" holds no video.";
    return false;
  }
  if (!ChooseOutput()) {
    error = L"The video in " + path_ + L" cannot be decoded on this system.";
    return false;
  }
  if (ReadNext() != Step::Sample) {
    error = L"The video file " + path_ + L" has no frame that can be read.";
    return false;
  }
  return true;
}

VideoFileSource::Step VideoFileSource::ReadNext() {
  // Gaps (a sample-less tick) are read past; a few at most.
  for (int tries = 0; tries < kMostSamplesARead; ++tries) {
    dshow::ComPtr<IMFSample> sample;
    DWORD index = 0, flags = 0;
    LONGLONG time = 0;
    if (FAILED(reader_->ReadSample(kVideo, 0, &index, &flags, &time, sample.Put())) ||
        (flags & MF_SOURCE_READERF_ERROR) != 0) {
      return Step::Failed;
    }
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0 && !ReadType()) return Step::Failed;
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) return Step::End;
    if (!sample) continue;
    LONGLONG duration = 0;
    if (FAILED(sample->GetSampleDuration(&duration)) || duration <= 0) {
      duration = rate_ > 0 ? LONGLONG(kOneSecond / rate_) : kOneSecond / 30;
    }
    next_ = sample;
    nextTime_ = time;
    loopLength_ = time + duration;
    return Step::Sample;
  }
  return Step::Failed;
}

bool VideoFileSource::Convert(IMFSample* sample, VideoFrame& frame) {
  dshow::ComPtr<IMFMediaBuffer> buffer;
  if (FAILED(sample->ConvertToContiguousBuffer(buffer.Put()))) return false;
  BYTE* data = nullptr;
  DWORD length = 0;
  if (FAILED(buffer->Lock(&data, nullptr, &length))) return false;
  frame.Resize(width_, height_);
  const int pitch = int(stride_ < 0 ? -stride_ : stride_);
  const size_t rows = pitch > 0 ? length / size_t(pitch) : 0;
  int converted = -1;
  if (subtype_ == MFVideoFormat_NV12 && rows * 2 >= size_t(height_) * 3) {
    // The chroma plane follows the luma plane's rows, which a decoder may
    // have padded (1088 rows for 1080).
    const size_t lumaRows = (rows * 2 / 3) & ~size_t(1);
    converted = libyuv::NV12ToARGB(data, pitch, data + lumaRows * pitch, pitch, frame.bgrx.data(),
                                   int(frame.Stride()), width_, height_);
  } else if (subtype_ == MFVideoFormat_YUY2 && rows >= size_t(height_)) {
    converted = libyuv::YUY2ToARGB(data, pitch, frame.bgrx.data(), int(frame.Stride()), width_, height_);
  } else if (subtype_ == MFVideoFormat_RGB32 && rows >= size_t(height_)) {
    // A negative stride: bottom-up rows, read from the last.
    const uint8_t* first = stride_ < 0 ? data + size_t(height_ - 1) * pitch : data;
    converted = libyuv::ARGBCopy(first, int(stride_), frame.bgrx.data(), int(frame.Stride()), width_, height_);
  }
  buffer->Unlock();
  return converted == 0;
}

SourceReading VideoFileSource::Unreadable() {
  return {SourceSignal::Lost, L"The video file " + path_ + L" cannot be read."};
}

SourceReading VideoFileSource::Read(VideoFrame& frame) {
  const LONGLONG now = MonotonicNow();
  if (!clockStarted_) {
    loopStart_ = now - nextTime_;
    clockStarted_ = true;
  }
  dshow::ComPtr<IMFSample> due;
  for (int read = 0; next_ && nextTime_ <= now - loopStart_; ++read) {
    if (read == kMostSamplesARead) {
      loopStart_ = now - nextTime_;  // behind: go on from here rather than race
      break;
    }
    due = next_;
    next_ = {};
    Step step = ReadNext();
    if (step == Step::End) {
      // Round again: the next loop starts where this one ends.
      PROPVARIANT start;
      InitPropVariantFromInt64(0, &start);
      const LONGLONG length = loopLength_;
      const HRESULT rewound = reader_->SetCurrentPosition(GUID_NULL, start);
      PropVariantClear(&start);
      if (FAILED(rewound)) return Unreadable();
      loopStart_ += length;
      step = ReadNext();
    }
    if (step != Step::Sample) return Unreadable();
  }
  if (due) {
    if (!Convert(due.Get(), frame)) {
      return {SourceSignal::NoPicture, L"A frame of the video file " + path_ + L" could not be decoded."};
    }
    frame.sequence = ++shown_;
  }
  if (shown_ == 0 || frame.Empty()) return {SourceSignal::NoPicture, L"The video file has no frame to show yet."};
  return {SourceSignal::Picture, L""};
}

}  // namespace producer_app
