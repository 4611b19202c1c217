/*
 * Converts top-down RGBA pictures to raw pixel layouts and back. Callers pick an entry of one
 * format table by name or code, and the entry's code then selects the branch in EncodeFrame and
 * DecodeFrame. Both directions work out strides, plane offsets and chroma sides with the same
 * helpers, so a change to a layout has to be made in both. Compressed formats are in the table too
 * but are not converted: EncodeFrame leaves its buffer at zero and DecodeFrame refuses them.
 */
#include "pictures/frame_layouts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// There is no row for code 6, because FrameFormatForCode turns it into 1 before it searches.
// EncodeFrame and DecodeFrame switch on these codes, so a new uncompressed row needs a case in
// both.
const FrameFormat kFormats[] = {
    {"yuy2", 0, true, false, false}, {"rgb32", 1, false, false, false}, {"rgb24", 2, false, false, false},
    {"uyvy", 3, true, false, false}, {"nv12", 4, true, true, false},    {"iyuv", 5, true, true, false},
    {"mjpg", 7, false, false, true}, {"h264", 8, false, false, true},
};

// The rounded sums below can leave the byte range, and a plain cast would wrap: 260 would become 4
// instead of 255.
uint8_t Clamp(int value) { return uint8_t(std::clamp(value, 0, 255)); }

// BT.601, studio range.
uint8_t LumaOf(const uint8_t* p) { return Clamp(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16); }
// The three weights add up to 0, so any grey gives exactly 128. Pure blue gives (112 * 255 + 128)
// >> 8 = 112, hence 240, the top of the studio range.
uint8_t BlueDifferenceOf(int r, int g, int b) { return Clamp(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128); }
uint8_t RedDifferenceOf(int r, int g, int b) { return Clamp(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128); }

// Fixed point with 8 fraction bits; adding 128 rounds. The factor 298 stretches studio luma to the
// full range: y = 16 gives 0, and y = 235 gives (298 * 219 + 128) >> 8 = 255. Extreme chroma can
// overshoot, which Clamp catches.
void ToRgb(int y, int u, int v, uint8_t* out) {
  const int c = y - 16, d = u - 128, e = v - 128;
  out[0] = Clamp((298 * c + 409 * e + 128) >> 8);
  out[1] = Clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
  out[2] = Clamp((298 * c + 516 * d + 128) >> 8);
  out[3] = 255;
}

// Rounds a row up to whole 4-byte units: 5 pixels of 3 bytes are 15 bytes, stored as 16. Rows of
// 4-byte pixels come out unchanged.
size_t RgbStride(int width, int bytesPerPixel) { return (size_t(width) * bytesPerPixel + 3) / 4 * 4; }

// Sides of a 4:2:0 chroma plane: halves rounded up, as FrameLayoutBytes counts.
size_t ChromaSide(int side) { return (size_t(side) + 1) / 2; }

// The chroma of the pixels (x..x+w-1, y..y+h-1), averaged; the block is cut
// at the picture's right edge (at its bottom by the caller).
void AverageChroma(const std::vector<uint8_t>& rgba, int width, int x, int y, int w, int h, uint8_t& u,
                   uint8_t& v) {
  // At width 5 the block at x = 4 becomes one pixel wide. The divisor below uses the cut width, so
  // the average covers just the pixels that were read.
  w = std::min(w, width - x);
  int r = 0, g = 0, b = 0;
  for (int dy = 0; dy < h; ++dy) {
    for (int dx = 0; dx < w; ++dx) {
      const uint8_t* p = &rgba[(size_t(y + dy) * width + x + dx) * 4];
      r += p[0];
      g += p[1];
      b += p[2];
    }
  }
  const int n = w * h;
  u = BlueDifferenceOf(r / n, g / n, b / n);
  v = RedDifferenceOf(r / n, g / n, b / n);
}

}  // namespace

const FrameFormat* FindFrameFormat(const std::string& nameOrCode) {
  std::string lower = nameOrCode;
  // The cast matters: std::tolower is undefined for the negative values a signed char can hold.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const FrameFormat& format : kFormats) {
    if (lower == format.name) return &format;
  }
  char* end = nullptr;
  const long code = std::strtol(nameOrCode.c_str(), &end, 10);
  // The number must use up the whole text, so "4x" is refused. The empty string is excluded by
  // hand, since strtol would also stop at its end and report 0, which is the code of yuy2.
  if (!nameOrCode.empty() && *end == '\0') return FrameFormatForCode(int32_t(code));
  return nullptr;
}

// A caller that passes 6 gets the rgb32 entry, whose own code reads 1, so later switches on the
// entry need no case for 6.
const FrameFormat* FrameFormatForCode(int32_t code) {
  if (code == 6) code = 1;  // the camera streams code 6 as RGB32
  for (const FrameFormat& format : kFormats) {
    if (format.code == code) return &format;
  }
  return nullptr;
}

std::string FrameFormatNames() {
  std::string names;
  for (const FrameFormat& format : kFormats) names += std::string(names.empty() ? "" : ", ") + format.name;
  return names;
}

FrameGeometry GeometryOf(const FrameFormat& format, int width, int height) {
  // The code is converted straight to PixelLayout, so the numbers in kFormats must stay equal to
  // that type's values.
  return FrameGeometry{PixelLayout(format.code), width, height};
}

// The picture must hold width * |signedHeight| * 4 bytes; the loops index it on that basis.
std::vector<uint8_t> EncodeFrame(const FrameFormat& format, int width, int signedHeight,
                                 const std::vector<uint8_t>& rgba) {
  const int height = std::abs(signedHeight);
  // Starting from zeros gives the padding at the end of RGB rows a fixed value, as the loops write
  // pixels only.
  std::vector<uint8_t> out(FrameLayoutBytes(GeometryOf(format, width, height)), 0);
  auto pixel = [&](int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; };
  switch (format.code) {
    case 1:
    case 2: {
      const int bytesPerPixel = format.code == 1 ? 4 : 3;
      const size_t stride = RgbStride(width, bytesPerPixel);
      for (int y = 0; y < height; ++y) {
        // With a positive height of 4, picture row 0 goes to stored row 3; with a negative one it
        // stays at row 0.
        uint8_t* row = &out[size_t(signedHeight > 0 ? height - 1 - y : y) * stride];
        for (int x = 0; x < width; ++x) {
          const uint8_t* p = pixel(x, y);
          uint8_t* q = row + size_t(x) * bytesPerPixel;
          q[0] = p[2];
          q[1] = p[1];
          q[2] = p[0];
          if (bytesPerPixel == 4) q[3] = 255;
        }
      }
      break;
    }
    case 0:
    case 3: {
      const bool yFirst = format.code == 0;  // YUY2: Y0 U Y1 V; UYVY: U Y0 V Y1
      for (int y = 0; y < height; ++y) {
        // A pair needs both of its pixels, so the last column of an odd width is not written. The
        // table marks these formats with evenWidth.
        for (int x = 0; x + 1 < width; x += 2) {
          uint8_t u, v;
          AverageChroma(rgba, width, x, y, 2, 1, u, v);
          // Two bytes a pixel on average, so the pair at x = 2 starts 4 bytes into its row.
          uint8_t* q = &out[(size_t(y) * width + x) * 2];
          const uint8_t y0 = LumaOf(pixel(x, y)), y1 = LumaOf(pixel(x + 1, y));
          if (yFirst) {
            q[0] = y0, q[1] = u, q[2] = y1, q[3] = v;
          } else {
            q[0] = u, q[1] = y0, q[2] = v, q[3] = y1;
          }
        }
      }
      break;
    }
    case 4:
    case 5: {
      const size_t lumaBytes = size_t(width) * height, chromaWidth = ChromaSide(width);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) out[size_t(y) * width + x] = LumaOf(pixel(x, y));
      }
      for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) {
          uint8_t u, v;
          // The last row of an odd height forms a block of its own, one pixel high; AverageChroma
          // cuts the width but relies on this for the height.
          AverageChroma(rgba, width, x, y, 2, std::min(2, height - y), u, v);
          // Index of the block within the chroma. In a 5 x 3 picture the block at (4, 2) is 1 * 3
          // + 2 = 5, the last of 3 x 2. After 15 luma bytes, NV12 puts its pair at 25 and 26,
          // while IYUV puts U at 20 and V at 15 + 6 + 5 = 26.
          const size_t at = size_t(y / 2) * chromaWidth + x / 2;
          if (format.code == 4) {  // NV12: one plane of U V pairs
            out[lumaBytes + at * 2] = u;
            out[lumaBytes + at * 2 + 1] = v;
          } else {  // IYUV: a U plane, then a V plane
            out[lumaBytes + at] = u;
            out[lumaBytes + chromaWidth * ChromaSide(height) + at] = v;
          }
        }
      }
      break;
    }
    default:
      break;
  }
  return out;
}

bool DecodeFrame(const FrameFormat& format, int width, int signedHeight, const uint8_t* bytes, size_t size,
                 std::vector<uint8_t>& rgba) {
  const int height = std::abs(signedHeight);
  // The size test covers every read below, so the loops check nothing more; surplus bytes are
  // ignored. A refusal here leaves `rgba` as it was.
  if (format.passThrough || width <= 0 || height == 0 || size < FrameLayoutBytes(GeometryOf(format, width, height))) {
    return false;
  }
  // Pixels that no branch writes, such as the last column of an odd-width YUY2 frame, stay zero,
  // alpha included.
  rgba.assign(size_t(width) * height * 4, 0);
  auto out = [&](int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; };
  switch (format.code) {
    case 1:
    case 2: {
      const int bytesPerPixel = format.code == 1 ? 4 : 3;
      const size_t stride = RgbStride(width, bytesPerPixel);
      for (int y = 0; y < height; ++y) {
        const uint8_t* row = bytes + size_t(signedHeight > 0 ? height - 1 - y : y) * stride;
        for (int x = 0; x < width; ++x) {
          const uint8_t* p = row + size_t(x) * bytesPerPixel;
          uint8_t* q = out(x, y);
          q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
        }
      }
      return true;
    }
    case 0:
    case 3: {
      const bool yFirst = format.code == 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x + 1 < width; x += 2) {
          const uint8_t* p = bytes + (size_t(y) * width + x) * 2;
          const int y0 = yFirst ? p[0] : p[1], y1 = yFirst ? p[2] : p[3];
          const int u = yFirst ? p[1] : p[0], v = yFirst ? p[3] : p[2];
          ToRgb(y0, u, v, out(x, y));
          ToRgb(y1, u, v, out(x + 1, y));
        }
      }
      return true;
    }
    case 4:
    case 5: {
      const size_t lumaBytes = size_t(width) * height, chromaWidth = ChromaSide(width);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          // The four pixels of a 2 x 2 block read the same chroma sample, without interpolation:
          // rows 0 and 1 both use chroma row 0.
          const size_t at = size_t(y / 2) * chromaWidth + x / 2;
          const int u = format.code == 4 ? bytes[lumaBytes + at * 2] : bytes[lumaBytes + at];
          const int v = format.code == 4 ? bytes[lumaBytes + at * 2 + 1]
                                         : bytes[lumaBytes + chromaWidth * ChromaSide(height) + at];
          ToRgb(bytes[size_t(y) * width + x], u, v, out(x, y));
        }
      }
      return true;
    }
    default:
      return false;
  }
}
