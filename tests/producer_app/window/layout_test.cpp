// The window's layout at the DPIs monitors have (100 % to 250 %) and with
// the fonts they bring: nothing overlaps, nothing leaves the client area or
// is too small for its line of text, and the preview keeps a picture's
// shape wherever it is shown.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "producer_app/window/layout.h"
#include "producer_app/window/preview_view.h"

namespace producer_window {
namespace {

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
// The comparisons are strict because a RECT's right and bottom lie just outside it: a box ending
// at x = 100 and one starting at x = 100 touch but do not overlap.
bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Pairs each rectangle with the name that failure messages print. The overlap and bounds checks
// see only what is listed here, so a control added to the layout needs an entry too.
std::vector<std::pair<std::string, RECT>> Boxes(const WindowLayout& l) {
  return {{"source label", l.sourceLabel}, {"source list", l.sourceList}, {"mode label", l.modeLabel},
          {"mode list", l.modeList},       {"camera label", l.cameraLabel}, {"camera list", l.cameraList},
          {"output label", l.outputLabel}, {"output size", l.outputSizeList}, {"output rate", l.outputRateList},
          {"effect label", l.effectLabel}, {"effect", l.effectList}, {"blur strength", l.strengthList},
          {"mirror", l.mirrorBox},         {"start button", l.startButton}, {"preview", l.preview},
          {"status line", l.statusLine}};
}

struct Case {
  UINT dpi;
  int lineHeight;  // of the message font at that DPI
};
// The first five line heights are 15 scaled by dpi / 96 and rounded, so 144 dpi gives 22.5 and
// then 23. The last pairs 96 dpi with a 24-pixel line, which fails a layout that derives its
// heights from the DPI alone.
const Case kCases[] = {{96, 15}, {120, 19}, {144, 23}, {192, 30}, {240, 38}, {96, 24}};

TEST(WindowLayout, NothingOverlapsOrLeavesTheWindowAtAnyDpi) {
  for (const Case& c : kCases) {
    const SIZE smallest = SmallestClientSize(c.dpi, c.lineHeight);
    const SIZE opening = OpeningClientSize(c.dpi, c.lineHeight);
    EXPECT_GE(opening.cx, smallest.cx);
    EXPECT_GE(opening.cy, smallest.cy);
    // The smallest size is the tightest fit, while the doubled one catches boxes that drift apart
    // or off the edge as the window grows.
    for (const SIZE client : {smallest, opening, SIZE{opening.cx * 2, opening.cy * 2}}) {
      const auto boxes = Boxes(LayOut(c.dpi, c.lineHeight, client.cx, client.cy));
      const std::string where = "at " + std::to_string(c.dpi) + " dpi, " + std::to_string(client.cx) + " x " +
                                std::to_string(client.cy);
      for (size_t i = 0; i < boxes.size(); ++i) {
        const RECT& box = boxes[i].second;
        EXPECT_GE(box.left, 0) << boxes[i].first << " " << where;
        EXPECT_GE(box.top, 0) << boxes[i].first << " " << where;
        EXPECT_LE(box.right, client.cx) << boxes[i].first << " " << where;
        EXPECT_LE(box.bottom, client.cy) << boxes[i].first << " " << where;
        EXPECT_GE(Height(box), c.lineHeight) << boxes[i].first << " is shorter than its text " << where;
        // The limit follows the font: with a 15-pixel line a box must be wider than 60 pixels.
        EXPECT_GT(Width(box), 4 * c.lineHeight) << boxes[i].first << " is too narrow " << where;
        // Starting at i + 1 tests each pair once and keeps a box from being compared with itself.
        for (size_t j = i + 1; j < boxes.size(); ++j) {
          EXPECT_FALSE(Overlap(box, boxes[j].second)) << boxes[i].first << " and " << boxes[j].first << " " << where;
        }
      }
    }
  }
}

TEST(WindowLayout, TheExtraRoomGoesToThePreview) {
  const WindowLayout small = LayOut(96, 15, 800, 400);
  const WindowLayout large = LayOut(96, 15, 1600, 900);
  // The client grows by 1600 - 800 = 800 across and 900 - 400 = 500 down, and the preview must
  // take exactly that much.
  EXPECT_EQ(Width(large.preview) - Width(small.preview), 800);
  EXPECT_EQ(Height(large.preview) - Height(small.preview), 500);
  EXPECT_EQ(Width(large.sourceList), Width(small.sourceList)) << "the choices keep their width";
  EXPECT_EQ(large.statusLine.bottom - small.statusLine.bottom, 500) << "the status line stays at the bottom";
}

TEST(WindowLayout, ScalesWithTheDpi) {
  // DPI and line height double together, as both are inputs to the size. The tolerance leaves room
  // for rounding to whole pixels.
  const SIZE at100 = OpeningClientSize(96, 15), at200 = OpeningClientSize(192, 30);
  EXPECT_NEAR(double(at200.cx) / at100.cx, 2.0, 0.05);
  EXPECT_NEAR(double(at200.cy) / at100.cy, 2.0, 0.05);
}

// The tighter side sets the scale and the spare room is halved. For 640 x 480 in 480 x 270 the
// height decides: the width is 270 * 640 / 480 = 360, leaving 60 on each side. In the square, 1920
// x 1080 becomes 400 x 225, and half of the spare 175 is cut to 87, so the bottom is 312. A
// picture smaller than its area is enlarged.
TEST(PreviewFit, KeepsThePicturesShapeCentred) {
  struct FitCase {
    RECT area;
    int width, height;
    RECT expected;
  } cases[] = {
      {{0, 0, 480, 270}, 1280, 720, {0, 0, 480, 270}},     // the same shape fills it
      {{0, 0, 480, 270}, 640, 480, {60, 0, 420, 270}},     // 4:3 in 16:9: bars left and right
      {{0, 0, 400, 400}, 1920, 1080, {0, 87, 400, 312}},   // 16:9 in a square: bars above and below
      {{10, 20, 490, 290}, 320, 240, {70, 20, 430, 290}},  // an area that does not start at 0
      {{0, 0, 480, 270}, 0, 0, {0, 0, 0, 0}},              // no picture: nothing to draw
  };
  for (const FitCase& c : cases) {
    // The picture sizes differ between the cases, so the size in a message is enough to tell which
    // one failed.
    const RECT fit = FitPicture(c.area, c.width, c.height);
    EXPECT_EQ(fit.left, c.expected.left) << c.width << " x " << c.height;
    EXPECT_EQ(fit.top, c.expected.top) << c.width << " x " << c.height;
    EXPECT_EQ(fit.right, c.expected.right) << c.width << " x " << c.height;
    EXPECT_EQ(fit.bottom, c.expected.bottom) << c.width << " x " << c.height;
  }
}

}  // namespace
}  // namespace producer_window
