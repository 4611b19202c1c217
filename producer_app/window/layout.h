// Where the window's controls go, computed from the DPI, the font's line
// height and the client area: a column of labelled choices on the left,
// the preview filling the rest, the status line along the bottom. No
// window calls, so it can be checked at any DPI.
#pragma once

#include <windows.h>

namespace producer_window {

struct WindowLayout {
  RECT sourceLabel, sourceList;
  RECT modeLabel, modeList;
  RECT cameraLabel, cameraList;
  RECT outputLabel, outputSizeList, outputRateList;
  RECT effectLabel, effectList, strengthList;
  RECT mirrorBox;
  RECT startButton;
  RECT preview;
  RECT statusLine;
};

// The status line is as tall as its text, wrapped to its width, needs:
// never fewer lines than this, so that a short message and a longer one
// do not move the preview.
inline constexpr int kStatusLinesKept = 2;

// The layout for a client area of this size; `lineHeight` is the font's,
// `statusLines` the lines the status text takes at the status line's width
// (StatusWidth).
WindowLayout LayOut(UINT dpi, int lineHeight, int clientWidth, int clientHeight, int statusLines = 1);

// The status line's width in a client area this wide.
int StatusWidth(UINT dpi, int lineHeight, int clientWidth);

// The smallest client area in which nothing overlaps or is cut off, the
// status taking `statusLines` lines.
SIZE SmallestClientSize(UINT dpi, int lineHeight, int statusLines = 1);

// The client area the window opens with.
SIZE OpeningClientSize(UINT dpi, int lineHeight);

}  // namespace producer_window
