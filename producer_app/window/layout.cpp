// The window's layout, in 96-dpi units scaled to the window's DPI.
#include "producer_app/window/layout.h"

#include <algorithm>

#include "producer_app/window/dpi.h"

namespace producer_window {

namespace {

// Stacks the choices downwards from the top margin, anchors the status line to the bottom and
// gives the preview what is left between them. LayOut and SmallestClientSize share MetricsAt and
// StatusHeight, and ColumnHeight repeats as a sum the rows that LayOut places, so a row changed in
// one must change in the other. The line height is already in pixels and is not scaled again; the
// other lengths are.
constexpr int kMargin = 11;        // around the client area
constexpr int kGap = 7;            // between related controls
constexpr int kColumnWidth = 260;  // the choices
constexpr int kButtonHeight = 30;
constexpr int kPreviewMinimum = 160;

RECT Box(int left, int top, int width, int height) { return RECT{left, top, left + width, top + height}; }

struct Metrics {
  int margin, gap, column, label, field, button, check;
};

Metrics MetricsAt(UINT dpi, int lineHeight) {
  Metrics m{};
  m.margin = Scale(kMargin, dpi);
  m.gap = Scale(kGap, dpi);
  m.column = Scale(kColumnWidth, dpi);
  m.label = lineHeight;
  m.field = lineHeight + Scale(8, dpi);  // a combo box's closed height
  // Follows the font when its text outgrows the fixed height: at 96 dpi a line of 15 gives 30, a
  // line of 20 gives 32.
  m.button = std::max(Scale(kButtonHeight, dpi), lineHeight + Scale(12, dpi));
  m.check = lineHeight + Scale(4, dpi);
  return m;
}

// The height of the column of choices, from its top.
int ColumnHeight(const Metrics& m) {
  const int labelled = m.label + m.field + m.gap;
  // The five rows are source, mode, camera, output and effect. At 96 dpi with a line of 15, each
  // takes 15 + 23 + 7 = 45, so the column is 225 + 19 + 7 + 30 = 281.
  return 5 * labelled + m.check + m.gap + m.button;
}

int StatusHeight(const Metrics& m, UINT dpi, int statusLines) {
  return std::max(statusLines, kStatusLinesKept) * m.label + Scale(4, dpi);
}

}  // namespace

int StatusWidth(UINT dpi, int lineHeight, int clientWidth) {
  const Metrics m = MetricsAt(dpi, lineHeight);
  // The smallest width does not depend on the number of status lines, so this width can be found
  // first and the text wrapped to it afterwards.
  return std::max<int>(clientWidth, SmallestClientSize(dpi, lineHeight).cx) - 2 * m.margin;
}

WindowLayout LayOut(UINT dpi, int lineHeight, int clientWidth, int clientHeight, int statusLines) {
  const Metrics m = MetricsAt(dpi, lineHeight);
  const SIZE smallest = SmallestClientSize(dpi, lineHeight, statusLines);
  // A smaller client area, even an empty one, is laid out at the smallest size, so controls run
  // past its edge and do not overlap.
  const int width = std::max<int>(clientWidth, smallest.cx);
  const int height = std::max<int>(clientHeight, smallest.cy);
  WindowLayout l{};
  int y = m.margin;
  const int x = m.margin;
  // Each call moves y down a row, so the order of calls is the order on screen.
  auto labelled = [&](RECT& label, RECT& field) {
    label = Box(x, y, m.column, m.label);
    field = Box(x, y + m.label, m.column, m.field);
    y += m.label + m.field + m.gap;
  };
  labelled(l.sourceLabel, l.sourceList);
  labelled(l.modeLabel, l.modeList);
  labelled(l.cameraLabel, l.cameraList);
  l.outputLabel = Box(x, y, m.column, m.label);
  const int rateWidth = Scale(100, dpi);
  l.outputSizeList = Box(x, y + m.label, m.column - rateWidth - m.gap, m.field);
  l.outputRateList = Box(x + m.column - rateWidth, y + m.label, rateWidth, m.field);
  y += m.label + m.field + m.gap;
  l.mirrorBox = Box(x, y, m.column, m.check);
  y += m.check + m.gap;
  l.effectLabel = Box(x, y, m.column, m.label);
  l.effectList = Box(x, y + m.label, m.column - rateWidth - m.gap, m.field);
  l.strengthList = Box(x + m.column - rateWidth, y + m.label, rateWidth, m.field);
  y += m.label + m.field + m.gap;
  l.startButton = Box(x, y, m.column, m.button);

  const int statusHeight = StatusHeight(m, dpi, statusLines);
  l.statusLine = Box(x, height - m.margin - statusHeight, width - 2 * m.margin, statusHeight);
  const int previewLeft = x + m.column + m.margin;
  // Needs statusLine placed first: more status lines raise its top and shorten the preview.
  l.preview = RECT{previewLeft, m.margin, width - m.margin, l.statusLine.top - m.gap};
  return l;
}

SIZE SmallestClientSize(UINT dpi, int lineHeight, int statusLines) {
  const Metrics m = MetricsAt(dpi, lineHeight);
  const int statusHeight = StatusHeight(m, dpi, statusLines);
  const int preview = Scale(kPreviewMinimum, dpi);
  const int tallest = std::max(ColumnHeight(m), preview);
  // Multiplied before dividing, as these are integers: 160 * 16 / 9 is 284.
  return SIZE{m.margin + m.column + m.margin + preview * 16 / 9 + m.margin,
              m.margin + tallest + m.gap + statusHeight + m.margin};
}

SIZE OpeningClientSize(UINT dpi, int lineHeight) {
  const Metrics m = MetricsAt(dpi, lineHeight);
  const SIZE smallest = SmallestClientSize(dpi, lineHeight);
  // A preview of 480 x 270 beside the choices, as tall as they need.
  const int previewWidth = Scale(480, dpi), previewHeight = Scale(270, dpi);
  const int statusHeight = StatusHeight(m, dpi, 1);
  return SIZE{std::max<int>(smallest.cx, m.margin + m.column + m.margin + previewWidth + m.margin),
              std::max<int>(smallest.cy, m.margin + std::max(ColumnHeight(m), previewHeight) + m.gap +
                                             statusHeight + m.margin)};
}

}  // namespace producer_window
