// The process-wide placeholder picture: the notice that samples carry while
// the producer has no frame, decoded once from the module's PNG resource
// into the byte order of an RGB32 frame.
//
// Threads: loads come from the client threads that create filters, reads
// from every filter's streaming thread. A reader holds its picture for as
// long as it copies, so a load never frees bytes under a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct PlaceholderFrame {
  std::vector<uint8_t> pixels;  // blue, green, red, alpha; rows as the PNG stores them
  uint32_t width = 0;
  uint32_t height = 0;
};

// Finds resource 103 of type "PNG" in the module named
// "ZelkoraVirtualCameraFilter.dll" (or, without such a module, in the
// process's executable) and makes it the placeholder. Every load yields the
// same picture, so once one has succeeded later loads keep it and return at
// once. Reports nothing: a failed load leaves an empty picture.
void LoadPlaceholderFrame();

// The current picture, never null; empty (0 x 0) until a load succeeds.
std::shared_ptr<const PlaceholderFrame> CurrentPlaceholderFrame();

// Decodes PNG bytes into a picture; empty on any decode error or when
// memory runs out.
PlaceholderFrame DecodePlaceholderPng(const uint8_t* bytes, size_t size);

// Exchanges red and blue of each whole 4-byte pixel; trailing bytes of an
// incomplete pixel stay 0.
std::vector<uint8_t> ConvertRgbaToBgra(const std::vector<uint8_t>& rgba);
