/*
 * Draws single frames of the moving test pictures. A frame depends only on the card, the size and
 * the index, with nothing kept between calls, so frames can be rendered in any order and repeated
 * exactly. RenderTestCard paints rectangles on a Canvas and then moves the pixels out of it.
 */
#include "pictures/test_card.h"

#include <algorithm>
#include <cstdio>

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// 75 % colour bars.
const Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                     {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

// Digits 0-9 in a 3 x 5 grid, one bit a cell, rows from the top.
const uint16_t kDigits[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};

// Starts opaque white. Take moves the pixels away, so it must be the last call on a canvas.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height * 4, 255) {}
  // The right and bottom edges are exclusive. The rectangle is clipped to the picture first, so
  // callers may pass one that is partly or wholly outside.
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width_), y1 = std::min(y1, height_);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
      }
    }
  }
  // Draws six digits with leading zeros; the modulo keeps the count at six, so 1000042 shows as
  // 000042.
  void Number(uint32_t value, int x, int y, int cell, Rgb c) {
    char text[16];
    std::snprintf(text, sizeof text, "%06u", unsigned(value % 1000000));
    for (int i = 0; text[i] != '\0'; ++i) {
      const uint16_t bits = kDigits[text[i] - '0'];
      for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 3; ++col) {
          // Bit 14 is the top left cell and bit 0 the bottom right; row 1, column 2 is bit 14 - 3
          // - 2 = 9. Digits advance by 4 cells, leaving one as a gap.
          if (bits & (1u << (14 - row * 3 - col))) {
            const int left = x + (i * 4 + col) * cell, top = y + row * cell;
            Fill(left, top, left + cell, top + cell, c);
          }
        }
      }
    }
  }
  std::vector<uint8_t> Take() { return std::move(pixels_); }

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace

bool FindTestCard(const std::string& name, TestCard& card) {
  if (name == "bars") card = TestCard::Bars;
  else if (name == "gradient") card = TestCard::Gradient;
  else if (name == "box") card = TestCard::Box;
  else return false;
  return true;
}

std::vector<uint8_t> RenderTestCard(TestCard card, int width, int height, uint32_t index) {
  Canvas canvas(width, height);
  switch (card) {
    case TestCard::Bars: {
      const int bars = int(sizeof kBars / sizeof kBars[0]);
      // Multiplying before dividing makes neighbouring bars share an edge and the last one end at
      // the full width: at 640 the edges are 0, 91, 182 and so on up to 640.
      for (int i = 0; i < bars; ++i) canvas.Fill(i * width / bars, 0, (i + 1) * width / bars, height * 3 / 4, kBars[i]);
      canvas.Fill(0, height * 3 / 4, width, height, {16, 16, 16});
      const int cell = std::max(1, height / 40);
      // Six digits of 4 cells are 24 wide, so half is 12. At 640 x 480 a cell is 12 pixels, and
      // the number starts at x = 320 - 144 = 176 and y = 360 + (120 - 60) / 2 = 390.
      canvas.Number(index, width / 2 - 12 * cell, height * 3 / 4 + (height / 4 - 5 * cell) / 2, cell,
                    {235, 235, 235});
      break;
    }
    case TestCard::Gradient:
      for (int x = 0; x < width; ++x) {
        // The ramp shifts by 4 a frame and wraps at 256, so the picture repeats after 64 frames.
        // The max avoids a division by zero at width 1.
        const uint8_t shade = uint8_t((x * 255 / std::max(1, width - 1) + index * 4) & 0xFF);
        canvas.Fill(x, 0, x + 1, height, {shade, uint8_t(255 - shade), uint8_t(shade / 2 + 64)});
      }
      break;
    case TestCard::Box: {
      canvas.Fill(0, 0, width, height, {48, 48, 64});
      const int side = std::max(8, height / 5);
      const int travel = std::max(1, width - side);
      // A position on a there-and-back path. At 640 x 480 the side is 96 and the travel 544: frame
      // 68 gives 544, the right edge, frame 100 gives 800 and so 1088 - 800 = 288 on the way back,
      // and frame 136 starts over at 0.
      const int step = int((index * 8) % (2 * travel));
      const int left = step < travel ? step : 2 * travel - step;
      canvas.Fill(left, (height - side) / 2, left + side, (height + side) / 2, {240, 200, 40});
      break;
    }
  }
  return canvas.Take();
}
