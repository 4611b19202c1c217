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

// The layout for a client area of this size; `lineHeight` is the font's.
WindowLayout LayOut(UINT dpi, int lineHeight, int clientWidth, int clientHeight);

// The smallest client area in which nothing overlaps or is cut off.
SIZE SmallestClientSize(UINT dpi, int lineHeight);

// The client area the window opens with.
SIZE OpeningClientSize(UINT dpi, int lineHeight);

}  // namespace producer_window
