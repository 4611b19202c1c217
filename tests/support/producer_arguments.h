// The command line of the tests' SDK producer processes: CAMERA WIDTH
// HEIGHT SEED, then the program's own arguments, each number checked
// whole. Header only, so that producers linking different builds of the
// SDK (its DLL, its static library) share it with no library of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <vector>

#include "tools/producer/test_pattern.h"

struct ProducerArguments {
  int camera = 0;
  int width = 0, height = 0;
  uint32_t seed = 0;
  std::vector<const wchar_t*> rest;  // what follows SEED, as given

  // A frame of the tests' pattern with `seed`, YUY2 at the size asked.
  std::vector<uint8_t> PatternFrame() const {
    std::vector<uint8_t> frame(size_t(width) * size_t(height) * 2);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = PatternByte(i, seed);
    return frame;
  }
};

// A whole decimal number from 0 to `largest`; nothing for anything else.
inline std::optional<unsigned long> ParseArgumentNumber(const wchar_t* text, unsigned long largest) {
  if (text == nullptr || *text < L'0' || *text > L'9') return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(text, &end, 10);
  if (end == nullptr || *end != 0 || value > largest) return std::nullopt;
  return value;
}

// argv[1..4] as CAMERA WIDTH HEIGHT SEED and exactly `restCount` more;
// nothing when the count is wrong or a number is not one (a size from 1 to
// 16384; the camera any small number, for the SDK to judge).
inline std::optional<ProducerArguments> ParseProducerArguments(int argc, wchar_t** argv, int restCount) {
  if (argc != 5 + restCount) return std::nullopt;
  const auto camera = ParseArgumentNumber(argv[1], 64);
  const auto width = ParseArgumentNumber(argv[2], 16384), height = ParseArgumentNumber(argv[3], 16384);
  const auto seed = ParseArgumentNumber(argv[4], 0xFFFFFFFFul);
  if (!camera || !width || !height || !seed || *width == 0 || *height == 0) return std::nullopt;
  ProducerArguments arguments;
  arguments.camera = int(*camera);
  arguments.width = int(*width);
  arguments.height = int(*height);
  arguments.seed = uint32_t(*seed);
  arguments.rest.assign(argv + 5, argv + argc);
  return arguments;
}
