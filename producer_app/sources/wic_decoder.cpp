/*
 * Decodes the first frame of a picture file into a VideoFrame through the Windows Imaging
 * Component. DecodeFile opens the file and words the errors; DecodeFirstFrame checks the size,
 * then takes one of two routes to 32-bit pixels, depending on the frame's own format. The frame's
 * sequence goes up only once the pixels are complete, so a failed decode never passes for a new
 * picture.
 */
#include "producer_app/sources/wic_decoder.h"

#include <cstdio>

#include "libyuv/convert_argb.h"

namespace producer_app {
namespace {

// No side of a picture beyond this is sent (the camera's own limit).
constexpr UINT kLargestSide = 16384;

}  // namespace

// COM must be initialised on this thread beforehand. A failure is not reported here: it leaves
// `factory_` empty, which DecodeFile checks before using it.
WicDecoder::WicDecoder() {
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                   factory_.PutVoid());
}

bool WicDecoder::DecodeFirstFrame(IWICBitmapDecoder* decoder, VideoFrame& frame) {
  dshow::ComPtr<IWICBitmapFrameDecode> first;
  dshow::ComPtr<IWICFormatConverter> converter;
  UINT width = 0, height = 0;
  WICPixelFormatGUID format = {};
  // The size is checked before anything is allocated. The limit also keeps the byte counts below
  // within a UINT: 16384 x 16384 x 4 is 2^30.
  if (FAILED(decoder->GetFrame(0, first.Put())) || FAILED(first->GetSize(&width, &height)) || width == 0 ||
      height == 0 || width > kLargestSide || height > kLargestSide || FAILED(first->GetPixelFormat(&format))) {
    return false;
  }
  // From here on a failure leaves the frame with the new size but its old sequence.
  frame.Resize(static_cast<int>(width), static_cast<int>(height));
  if (format == GUID_WICPixelFormat24bppBGR) {
    // A JPEG's own rows, widened with libyuv: WIC's own converter to 32
    // bits costs several times more.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) with its
    // low two bits cleared gives 16. libyuv's RGB24 is B, G, R in memory, the same order as WIC's
    // 24bppBGR.
    if (!rows_.Reserve(stride * height) ||
        FAILED(first->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(stride * height),
                                 rows_.data())) ||
        libyuv::RGB24ToARGB(rows_.data(), static_cast<int>(stride), frame.bgrx.data(),
                            static_cast<int>(frame.Stride()), static_cast<int>(width),
                            static_cast<int>(height)) != 0) {
      return false;
    }
    ++frame.sequence;
    return true;
  }
  // Every other format goes through WIC's converter. The target has premultiplied alpha, so a
  // transparent pixel turns black once the fourth byte is ignored.
  if (FAILED(factory_->CreateFormatConverter(converter.Put())) ||
      FAILED(converter->Initialize(first.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                   0.0, WICBitmapPaletteTypeCustom))) {
    return false;
  }
  // Copies straight into the frame, whose rows have no padding, so stride times height is exactly
  // the buffer's size.
  if (FAILED(converter->CopyPixels(nullptr, static_cast<UINT>(frame.Stride()), static_cast<UINT>(frame.bgrx.size()),
                                   frame.bgrx.data()))) {
    return false;
  }
  ++frame.sequence;
  return true;
}

// Turns the result of a failed open into a sentence for the user; the common causes have their own
// words, the rest use the system's.
std::wstring FileProblemText(const std::wstring& path, HRESULT problem) {
  switch (problem) {
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_BAD_NETPATH):
      return L"The file " + path + L" was not found.";
    case HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED):
      return L"The file " + path + L" may not be read by this user.";
    case HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION):
    case HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION):
      return L"The file " + path + L" is held by another program.";
    case WINCODEC_ERR_COMPONENTNOTFOUND:
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
      return L"The file " + path + L" is not a picture Windows can read (PNG, JPEG or BMP).";
    default:
      break;
  }
  // Anything else in the system's own words, without the code.
  wchar_t* words = nullptr;
  // The system allocates the text, hence the LocalFree below. Inserts are ignored because no
  // arguments are passed for a message's placeholders.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, DWORD(problem), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  // Copied before the buffer is freed; when the system has no message for the code, the reason
  // stays empty and the sentence ends without one.
  std::wstring reason = length > 0 && words != nullptr ? std::wstring(words, length) : std::wstring();
  if (words != nullptr) LocalFree(words);
  // System messages usually end in a full stop and a line break; both are cut so that the sentence
  // below adds its own single stop.
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' ' ||
                             reason.back() == L'.')) {
    reason.pop_back();
  }
  return L"The picture " + path + L" cannot be opened" + (reason.empty() ? L"." : L": " + reason + L".");
}

bool WicDecoder::DecodeFile(const std::wstring& path, VideoFrame& frame, std::wstring& error) {
  if (!factory_) {
    error = L"The Windows Imaging Component is not available.";
    return false;
  }
  dshow::ComPtr<IWICBitmapDecoder> decoder;
  // Opening already has to recognise the picture format, so an unknown format is reported here,
  // through FileProblemText, and not as a decoding failure.
  const HRESULT opened = factory_->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                             WICDecodeMetadataCacheOnDemand, decoder.Put());
  if (FAILED(opened)) {
    error = FileProblemText(path, opened);
    return false;
  }
  if (!DecodeFirstFrame(decoder.Get(), frame)) {
    error = L"The picture " + path + L" cannot be decoded.";
    return false;
  }
  return true;
}

}  // namespace producer_app
