/*
 * Keeps one immutable picture behind a shared pointer that starts as an empty picture, so a reader
 * gets a valid object before a load has run. A load checks the pointer under the lock, decodes the
 * resource with the lock released, then locks again to install the result. Decoding goes from PNG
 * bytes to RGBA through lodepng, and from there to BGRA.
 */
#include "stream/placeholder_frame.h"

#include <windows.h>

#include <mutex>

#include "lodepng.h"

namespace {

constexpr wchar_t kModuleName[] = L"ZelkoraVirtualCameraFilter.dll";
constexpr int kResourceId = 103;

std::mutex pictureLock;  // guards the pointer only, never a copy
std::shared_ptr<const PlaceholderFrame> picture = std::make_shared<const PlaceholderFrame>();

}  // namespace

std::vector<uint8_t> ConvertRgbaToBgra(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> bgra(rgba.size(), 0);
  // Rounding down keeps i + 3 inside the vector: 10 bytes give 8, two pixels, and bytes 8 and 9
  // are not read.
  const size_t whole = rgba.size() / 4 * 4;
  for (size_t i = 0; i < whole; i += 4) {
    bgra[i] = rgba[i + 2];
    bgra[i + 1] = rgba[i + 1];
    bgra[i + 2] = rgba[i];
    bgra[i + 3] = rgba[i + 3];
  }
  return bgra;
}

PlaceholderFrame DecodePlaceholderPng(const uint8_t* bytes, size_t size) {
  PlaceholderFrame frame;
  try {
    std::vector<unsigned char> png(bytes, bytes + size);
    std::vector<unsigned char> rgba;
    unsigned width = 0, height = 0;
    // Asking for RGBA at 8 bits has lodepng convert other colour types, so the swap can count on
    // four bytes a pixel.
    if (lodepng::decode(rgba, width, height, png, LCT_RGBA, 8) != 0 || rgba.empty()) return {};
    frame.pixels = ConvertRgbaToBgra(rgba);
    frame.width = width;
    frame.height = height;
  } catch (const std::bad_alloc&) {
    return {};
  }
  return frame;
}

void LoadPlaceholderFrame() {
  {
    std::lock_guard<std::mutex> lock(pictureLock);
    if (!picture->pixels.empty()) return;
  }
  // A missing module or resource shows up as a size of 0, which decodes to
  // nothing.
  HMODULE module = GetModuleHandleW(kModuleName);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(kResourceId), L"PNG");
  HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD size = resource != nullptr ? SizeofResource(module, resource) : 0;

  std::shared_ptr<const PlaceholderFrame> decoded;
  try {
    decoded = std::make_shared<const PlaceholderFrame>(
        DecodePlaceholderPng(static_cast<const uint8_t*>(bytes), bytes != nullptr ? size : 0));
  } catch (const std::bad_alloc&) {
    decoded = nullptr;
  }
  std::lock_guard<std::mutex> lock(pictureLock);
  // Two early loads can both pass the first check and decode; the later one to arrive here drops
  // its picture.
  if (decoded != nullptr && picture->pixels.empty()) picture = std::move(decoded);
}

std::shared_ptr<const PlaceholderFrame> CurrentPlaceholderFrame() {
  std::lock_guard<std::mutex> lock(pictureLock);
  return picture;
}
