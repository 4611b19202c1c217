// Per-monitor DPI through the calls of Windows 8.1 and 10, found at run time.
#include "producer_app/window/dpi.h"

#include "producer_app/sources/gdi_objects.h"

namespace producer_window {

namespace {

// Asks Windows for a DPI and makes the message font and line height that go with it. Newer calls
// are looked up by name in a module the process has already loaded. Where one is missing or fails,
// an older call takes over, and after that fixed values do: 96 dpi, Segoe UI, a 16 pixel line.
template <typename Function>
Function Find(const wchar_t* module, const char* name) {
  HMODULE library = GetModuleHandleW(module);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

UINT SystemDpi() {
  const producer_app::WindowDc screen(nullptr);
  const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
  return dpi > 0 ? UINT(dpi) : 96;
}

}  // namespace

void BecomeDpiAware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 is (HANDLE)-4.
  if (auto set = Find<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    if (set(reinterpret_cast<HANDLE>(-4)) != FALSE) return;
  }
  using SetAware = BOOL(WINAPI*)();
  if (auto aware = Find<SetAware>(L"user32.dll", "SetProcessDPIAware")) aware();
}

UINT DpiOf(HWND window) {
  using GetForWindow = UINT(WINAPI*)(HWND);
  // Looked up on the first call only; a null result is kept too, so later calls go straight to
  // SystemDpi.
  static const auto forWindow = Find<GetForWindow>(L"user32.dll", "GetDpiForWindow");
  if (forWindow != nullptr && window != nullptr) {
    const UINT dpi = forWindow(window);
    if (dpi != 0) return dpi;
  }
  return SystemDpi();
}

FontOwner MessageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  using ForDpi = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
  static const auto forDpi = Find<ForDpi>(L"user32.dll", "SystemParametersInfoForDpi");
  bool got = forDpi != nullptr && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi) != FALSE;
  if (!got) {
    // This older call takes no DPI, so the height is rescaled: -12 at a system DPI of 96 becomes
    // -18 for 144.
    got = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != FALSE;
    // The system's metrics are at the system's DPI.
    if (got) metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, int(dpi), int(SystemDpi()));
  }
  if (!got) {
    metrics.lfMessageFont = LOGFONTW{};
    // A negative height asks for the height of the characters, not of the whole cell.
    metrics.lfMessageFont.lfHeight = -Scale(12, dpi);
    lstrcpynW(metrics.lfMessageFont.lfFaceName, L"Segoe UI", LF_FACESIZE);
  }
  return FontOwner(CreateFontIndirectW(&metrics.lfMessageFont));
}

int TextHeight(HFONT font) {
  const producer_app::WindowDc screen(nullptr);
  if (screen.get() == nullptr) return 16;
  const producer_app::Selection selected(screen.get(), font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen.get(), &metrics);
  // tmHeight is ascent plus descent, without external leading.
  return metrics.tmHeight > 0 ? int(metrics.tmHeight) : 16;
}

}  // namespace producer_window
