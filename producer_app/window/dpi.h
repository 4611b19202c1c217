// The window's dots per inch and what depends on them: sizes in pixels
// from sizes in 96-dpi units, and the message font at that DPI. The calls
// of Windows 10 are looked up at run time, so the program also runs where
// they are missing (and then works at the system's DPI).
// Threads: any.
#pragma once

#include <windows.h>

#include "producer_app/window/gdi_owner.h"

namespace producer_window {

// Makes the process per-monitor DPI aware where the manifest could not (a
// Windows that reads neither of its DPI entries); harmless where it did.
void BecomeDpiAware();

// The DPI of the monitor that shows the window (the system's where that
// cannot be asked).
UINT DpiOf(HWND window);

// A length in 96-dpi units, in pixels at this DPI.
inline int Scale(int units, UINT dpi) { return MulDiv(units, int(dpi), 96); }

// The font message boxes use, at this DPI.
FontOwner MessageFont(UINT dpi);

// The height in pixels of a line of text in this font.
int TextHeight(HFONT font);

}  // namespace producer_window
