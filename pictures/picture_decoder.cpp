/*
 * Opens a picture file through the Windows Imaging Component and unpacks its first frame into
 * tightly packed 32-bit rows. DecodeFile opens the file and puts failures into words;
 * DecodeFirstFrame checks the size, then takes a quick path through libyuv for 24-bit BGR frames
 * or WIC's converter for the rest. The factory is created once and serves every file, so COM must
 * be initialised before the decoder is constructed.
 */
#include "pictures/picture_decoder.h"

#include <cstdio>
#include <new>

#include "libyuv/convert_argb.h"

// A failure here is not reported at once: factory_ stays empty, and DecodeFile tests it before
// each use.
PictureDecoder::PictureDecoder() {
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                   factory_.PutVoid());
}

bool PictureDecoder::DecodeFirstFrame(IWICBitmapDecoder* decoder, int& width, int& height, std::vector<uint8_t>& bgrx) {
  dshow::ComPtr<IWICBitmapFrameDecode> first;
  dshow::ComPtr<IWICFormatConverter> converter;
  UINT frameWidth = 0, frameHeight = 0;
  WICPixelFormatGUID format = {};
  // The tests run in order, so `first` is used only once GetFrame has filled it. The side limit
  // comes before any allocation and bounds the output to 16384 * 4 * 16384 = 2^30 bytes, which
  // fits the UINT and int casts below.
  if (FAILED(decoder->GetFrame(0, first.Put())) || FAILED(first->GetSize(&frameWidth, &frameHeight)) ||
      frameWidth == 0 || frameHeight == 0 || frameWidth > kLargestDecodedSide || frameHeight > kLargestDecodedSide ||
      FAILED(first->GetPixelFormat(&format))) {
    return false;
  }
  const size_t stride = size_t(frameWidth) * 4;
  try {
    bgrx.resize(stride * frameHeight);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Set before the pixels are copied, so the size and `bgrx` mean something only when the result
  // is true.
  width = static_cast<int>(frameWidth);
  height = static_cast<int>(frameHeight);
  if (format == GUID_WICPixelFormat24bppBGR) {
    // A JPEG's own rows, widened with libyuv: WIC's own converter to 32
    // bits costs several times more.
    const size_t rowBytes = (size_t(frameWidth) * 3 + 3) & ~size_t(3);
    // No channels are swapped: libyuv names formats by their little-endian words, so its RGB24 is
    // B G R in memory and its ARGB is B G R A, the order wanted here.
    return rows_.Reserve(rowBytes * frameHeight) &&
           SUCCEEDED(first->CopyPixels(nullptr, static_cast<UINT>(rowBytes), static_cast<UINT>(rowBytes * frameHeight),
                                       rows_.data())) &&
           libyuv::RGB24ToARGB(rows_.data(), static_cast<int>(rowBytes), bgrx.data(), static_cast<int>(stride), width,
                               height) == 0;
  }
  // Premultiplied output does the blending over black: white at alpha 128 is stored as 128 128
  // 128, which is right for readers that ignore the fourth byte.
  return SUCCEEDED(factory_->CreateFormatConverter(converter.Put())) &&
         SUCCEEDED(converter->Initialize(first.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                         0.0, WICBitmapPaletteTypeCustom)) &&
         SUCCEEDED(converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(bgrx.size()),
                                         bgrx.data()));
}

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
  // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in `words`, hence the
  // cast and the LocalFree below. IGNORE_INSERTS is needed because system messages may contain
  // placeholders and no arguments are passed.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, DWORD(problem), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::wstring reason = length > 0 && words != nullptr ? std::wstring(words, length) : std::wstring();
  if (words != nullptr) LocalFree(words);
  // System messages usually end in a full stop and a line break; these are cut so that the
  // sentence built below ends in exactly one full stop.
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' ' ||
                             reason.back() == L'.')) {
    reason.pop_back();
  }
  return L"The picture " + path + L" cannot be opened" + (reason.empty() ? L"." : L": " + reason + L".");
}

bool PictureDecoder::DecodeFile(const std::wstring& path, int& width, int& height, std::vector<uint8_t>& bgrx,
                                std::wstring& error) {
  if (!factory_) {
    error = L"The Windows Imaging Component is not available.";
    return false;
  }
  dshow::ComPtr<IWICBitmapDecoder> decoder;
  const HRESULT opened = factory_->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                             WICDecodeMetadataCacheOnDemand, decoder.Put());
  if (FAILED(opened)) {
    error = FileProblemText(path, opened);
    return false;
  }
  // An oversized side, a lack of memory and damaged pixel data all get the same words; only a
  // failure to open is told apart by its code.
  if (!DecodeFirstFrame(decoder.Get(), width, height, bgrx)) {
    error = L"The picture " + path + L" cannot be decoded.";
    return false;
  }
  return true;
}
