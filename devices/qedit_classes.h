// Class identifiers of the DirectShow editing filters that capture clients
// use to look at samples: MinGW's qedit.h declares their interfaces but not
// these classes.
#pragma once

#include <guiddef.h>

inline constexpr CLSID kClsidSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
inline constexpr CLSID kClsidNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
