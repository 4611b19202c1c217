#include "stream/picture_file.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "lodepng.h"
#include "win32/unique_handle.h"

namespace {

// A 4096 x 4096 RGBA picture stored without compression, with room for its
// chunks: no PNG of a size taken needs more.
constexpr LONGLONG kLargestFileBytes = 80LL * 1024 * 1024;

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes) {
  if (path.empty()) return false;
  const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  win32::UniqueHandle file(opened);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > kLargestFileBytes) return false;
  bytes.resize(size_t(size.QuadPart));
  DWORD read = 0;
  return ReadFile(file.get(), bytes.data(), DWORD(bytes.size()), &read, nullptr) && read == bytes.size();
}

// The width and height the PNG's header states, without decoding it.
bool SizeWithinBounds(const std::vector<uint8_t>& png) {
  LodePNGState state;
  lodepng_state_init(&state);
  unsigned width = 0, height = 0;
  const unsigned error = lodepng_inspect(&width, &height, &state, png.data(), png.size());
  lodepng_state_cleanup(&state);
  return error == 0 && width > 0 && height > 0 && width <= kLargestPictureSide && height <= kLargestPictureSide;
}

// The notice's rows are stored bottom row first, as a bottom-up frame
// holds them; a PNG's come top row first.
void ReverseRows(PlaceholderFrame& picture) {
  const size_t stride = size_t(picture.width) * 4;
  for (size_t top = 0, bottom = picture.height; top + 1 < bottom; ++top, --bottom) {
    std::swap_ranges(picture.pixels.begin() + std::ptrdiff_t(top * stride),
                     picture.pixels.begin() + std::ptrdiff_t((top + 1) * stride),
                     picture.pixels.begin() + std::ptrdiff_t((bottom - 1) * stride));
  }
}

}  // namespace

std::shared_ptr<const PlaceholderFrame> LoadPictureFile(const std::wstring& path) {
  try {
    std::vector<uint8_t> png;
    if (!ReadWholeFile(path, png) || !SizeWithinBounds(png)) return nullptr;
    PlaceholderFrame picture = DecodePlaceholderPng(png.data(), png.size());
    if (picture.pixels.empty() || picture.pixels.size() != size_t(picture.width) * picture.height * 4) return nullptr;
    ReverseRows(picture);
    return std::make_shared<const PlaceholderFrame>(std::move(picture));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
