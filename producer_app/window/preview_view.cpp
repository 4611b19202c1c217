#include "producer_app/window/preview_view.h"

#include <algorithm>

#include "producer_app/sources/gdi_objects.h"

namespace producer_window {

namespace {

constexpr wchar_t kPreviewClass[] = L"QuorviaProducerPreview";

bool RegisterClassOnce(WNDPROC procedure) {
  static const bool registered = [procedure] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = kPreviewClass;
    return RegisterClassExW(&type) != 0;
  }();
  return registered;
}

}  // namespace

RECT FitPicture(const RECT& area, int width, int height) {
  const int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
  if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return RECT{area.left, area.top, area.left, area.top};
  int shownWidth = areaWidth;
  int shownHeight = int((long long)areaWidth * height / width);
  if (shownHeight > areaHeight) {
    shownHeight = areaHeight;
    shownWidth = std::max(1, int((long long)areaHeight * width / height));
  }
  const int left = area.left + (areaWidth - shownWidth) / 2, top = area.top + (areaHeight - shownHeight) / 2;
  return RECT{left, top, left + shownWidth, top + shownHeight};
}

PreviewView::PreviewView(HWND parent, int id) {
  if (!RegisterClassOnce(&PreviewView::Procedure)) return;
  window_ = CreateWindowExW(WS_EX_CLIENTEDGE, kPreviewClass, L"Preview", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                            reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), this);
}

void PreviewView::Shown(bool picture) {
  picture_ = picture && !frame_.Empty();
  InvalidateRect(window_, nullptr, FALSE);
}

LRESULT CALLBACK PreviewView::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* view = reinterpret_cast<PreviewView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_SETFONT:
      if (view != nullptr) view->font_ = reinterpret_cast<HFONT>(wParam);
      if (view != nullptr && LOWORD(lParam) != 0) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return view != nullptr ? reinterpret_cast<LRESULT>(view->font_) : 0;
    case WM_ERASEBKGND:
      return 1;  // Paint covers every pixel; erasing first would flicker
    case WM_PAINT:
      if (view != nullptr) {
        view->Paint();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void PreviewView::Paint() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window_, &paint);
  RECT area{};
  GetClientRect(window_, &area);
  if (!picture_) {
    FillRect(dc, &area, GetSysColorBrush(COLOR_APPWORKSPACE));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOW));
    const producer_app::Selection font(dc, font_ != nullptr ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    DrawTextW(dc, L"No picture is being sent", -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(window_, &paint);
    return;
  }
  const RECT shown = FitPicture(area, frame_.width, frame_.height);
  // Black bars around the picture, never over it.
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const RECT bars[] = {{area.left, area.top, area.right, shown.top},
                       {area.left, shown.bottom, area.right, area.bottom},
                       {area.left, shown.top, shown.left, shown.bottom},
                       {shown.right, shown.top, area.right, shown.bottom}};
  for (const RECT& bar : bars) {
    if (bar.right > bar.left && bar.bottom > bar.top) FillRect(dc, &bar, black);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = frame_.width;
  info.bmiHeader.biHeight = -frame_.height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetStretchBltMode(dc, HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchDIBits(dc, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top, 0, 0, frame_.width,
                frame_.height, frame_.bgrx.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  EndPaint(window_, &paint);
}

}  // namespace producer_window
