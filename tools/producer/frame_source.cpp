/*
 * Prepares the bytes to be sent for the chosen kind of picture: a generated pattern, a rendered
 * test card, a decoded PNG or a raw file. Standard input loads nothing here. False means a file
 * could not be used, with the reason already printed.
 */
#include "tools/producer/frame_source.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "lodepng.h"
#include "pictures/frame_layouts.h"
#include "pictures/test_card.h"
#include "tools/producer/test_pattern.h"

bool LoadSource(ProducerOptions& options, FrameSource& source) {
  switch (options.picture) {
    case Picture::Bytes: {
      // Widened before multiplying, so large sizes do not overflow 32 bits. For 640 x 480 the
      // default length is 614400, the region 614428 and the pattern 614400 bytes. A given region
      // size takes precedence: 1000 yields 972 bytes.
      const long long dataLength = options.dataLength.value_or((long long)options.width * options.height * 2);
      const long long region = options.regionSize > 0 ? options.regionSize : 28 + std::max(dataLength, 0LL);
      source.fixed.resize(size_t(std::max<long long>(region - 28, 0)));
      for (size_t i = 0; i < source.fixed.size(); ++i) source.fixed[i] = PatternByte(i, options.seed);
      break;
    }
    case Picture::Card:
      // A card moves only when a rate is set; the picture encoded here is its frame 0.
      source.moving = options.fps > 0;
      source.fixed = EncodeFrame(*options.format, options.width, options.height,
                                 RenderTestCard(options.card, options.width, options.height, 0));
      break;
    case Picture::Png: {
      std::vector<unsigned char> rgba;
      unsigned width = 0, height = 0;
      if (unsigned error = lodepng::decode(rgba, width, height, options.file)) {
        std::fprintf(stderr, "producer: cannot read %s: %s\n", options.file.c_str(), lodepng_error_text(error));
        return false;
      }
      if ((options.format->evenWidth && width % 2) || (options.format->evenHeight && height % 2)) {
        std::fprintf(stderr, "producer: %s is %u x %u; %s needs even sizes\n", options.file.c_str(), width, height,
                     options.format->name);
        return false;
      }
      // The picture's own size replaces whatever size the options held.
      options.width = int32_t(width);
      options.height = int32_t(height);
      source.fixed = EncodeFrame(*options.format, options.width, options.height, rgba);
      break;
    }
    case Picture::Raw: {
      std::ifstream file(options.file, std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "producer: cannot open %s\n", options.file.c_str());
        return false;
      }
      source.fixed.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      break;
    }
    case Picture::Stdin:
      break;  // frames come one by one as they are read
  }
  // Copied last, so that the source also gets the size taken from a PNG.
  source.options = options;
  return true;
}

