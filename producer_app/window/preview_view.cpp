/*
 * Paints the newest picture centred between black bars, or a plain panel with a line of text. The
 * owner fills the frame through frame() and then calls Shown, which only notes whether there is a
 * picture and invalidates the window; the drawing waits for WM_PAINT to reach Handle. Paint asks
 * FitPicture for the place and Scaled for pixels of that size, then copies them to the screen. The
 * scaled copy is kept between paints, so uncovering the window doesn't scale the same frame again.
 */
#include "producer_app/window/preview_view.h"

#include <algorithm>

#include "libyuv/scale_argb.h"
#include "producer_app/pipeline/preview_picture.h"
#include "producer_app/pipeline/stage_times.h"
#include "producer_app/sources/gdi_objects.h"

namespace producer_window {

namespace {

constexpr wchar_t kPreviewClass[] = L"QuorviaProducerPreview";

}  // namespace

// The space left over is halved on each side: a 640 x 480 fit in an 800 x 480 area at 0,0 gives
// left 80 and right 720.
RECT FitPicture(const RECT& area, int width, int height) {
  const int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
  // The sender makes the preview's picture at this size (producer_app/pipeline/preview_picture.h).
  const producer_app::PictureSize shown = producer_app::FitIntoArea(areaWidth, areaHeight, width, height);
  // Nothing fits: an empty rectangle in the corner, with which Paint's second bar covers the whole
  // area.
  if (shown.width <= 0 || shown.height <= 0) return RECT{area.left, area.top, area.left, area.top};
  const int left = area.left + (areaWidth - shown.width) / 2, top = area.top + (areaHeight - shown.height) / 2;
  return RECT{left, top, left + shown.width, top + shown.height};
}

std::unique_ptr<PreviewView> PreviewView::Create(HWND parent, int id) {
  std::unique_ptr<PreviewView> view(new PreviewView());
  WNDCLASSEXW type{};
  // Everything it draws is placed by its size: a new size repaints it all.
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Made with no size, so the parent has to place it before it can be seen. For a child window the
  // menu argument carries the control's id.
  if (!view->WindowBase::Create(kPreviewClass, type, WS_EX_CLIENTEDGE, L"Preview", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                parent, reinterpret_cast<HMENU>(INT_PTR(id)))) {
    return nullptr;
  }
  return view;
}

void PreviewView::Shown(bool picture) {
  // An empty frame counts as no picture, so Paint may rely on pixels being there when picture_ is
  // set.
  picture_ = picture && !frame_.Empty();
  InvalidateRect(window(), nullptr, FALSE);
}

LRESULT PreviewView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(wParam);
      // The low word of lParam is the sender's request to redraw at once.
      if (LOWORD(lParam) != 0) InvalidateRect(window(), nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_ERASEBKGND:
      return 1;  // Paint covers every pixel; erasing first would flicker
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return Default(message, wParam, lParam);
  }
}

void PreviewView::Paint() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window(), &paint);
  RECT area{};
  GetClientRect(window(), &area);
  if (!picture_) {
    FillRect(dc, &area, GetSysColorBrush(COLOR_APPWORKSPACE));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOW));
    const producer_app::Selection font(dc, font_ != nullptr ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    DrawTextW(dc, L"No picture is being sent", -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(window(), &paint);
    return;
  }
  const RECT shown = FitPicture(area, frame_.width, frame_.height);
  // Black bars around the picture, never over it.
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // The top and bottom bars take the full width, the side bars only the picture's height. In the
  // 800 x 480 example the first two are empty and skipped, and the others span 0 to 80 and 720 to
  // 800.
  const RECT bars[] = {{area.left, area.top, area.right, shown.top},
                       {area.left, shown.bottom, area.right, area.bottom},
                       {area.left, shown.top, shown.left, shown.bottom},
                       {shown.right, shown.top, area.right, shown.bottom}};
  for (const RECT& bar : bars) {
    if (bar.right > bar.left && bar.bottom > bar.top) FillRect(dc, &bar, black);
  }
  const producer_app::VideoFrame& picture = Scaled(shown);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  // A positive height would mean bottom-up rows and turn the picture upside down. Rows of 32-bit
  // pixels are read as width * 4 bytes, so bgrx must hold them without padding.
  info.bmiHeader.biHeight = -picture.height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Started after Scaled has returned, so that scaling is timed only under its own stage.
  const producer_app::StageTimer timer(producer_app::Stage::PreviewDraw);
  SetDIBitsToDevice(dc, shown.left, shown.top, DWORD(picture.width), DWORD(picture.height), 0, 0, 0,
                    UINT(picture.height), picture.bgrx.data(), &info, DIB_RGB_COLORS);
  EndPaint(window(), &paint);
}

const producer_app::VideoFrame& PreviewView::Scaled(const RECT& shown) {
  const int width = shown.right - shown.left, height = shown.bottom - shown.top;
  // A frame already at the drawn size is returned itself, without a copy.
  if (width <= 0 || height <= 0 || (width == frame_.width && height == frame_.height)) return frame_;
  // The copy is reused while size and sequence both match, so whoever fills the frame must change
  // its sequence along with its pixels; otherwise the old picture would be drawn.
  if (scaled_.width == width && scaled_.height == height && scaledSequence_ == frame_.sequence) return scaled_;
  const producer_app::StageTimer timer(producer_app::Stage::PreviewScale);
  scaled_.Resize(width, height);
  libyuv::ARGBScale(frame_.bgrx.data(), int(frame_.Stride()), frame_.width, frame_.height, scaled_.bgrx.data(),
                    int(scaled_.Stride()), width, height, libyuv::kFilterBilinear);
  scaledSequence_ = frame_.sequence;
  return scaled_;
}

}  // namespace producer_window
