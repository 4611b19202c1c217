// The preview as it looks on a real display after its size changes: what it
// shows is laid out afresh for the new size (the word centred, the picture
// fitted), not the old size's drawing cut at the new edge.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "producer_app/window/preview_view.h"

namespace producer_window {
namespace {

void PumpFor(DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  MSG message;
  while (GetTickCount64() < end) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
}

// The client area's pixels as the display holds them, top-down BGRX.
std::vector<uint32_t> ClientPixels(HWND window, int& width, int& height) {
  RECT client{};
  GetClientRect(window, &client);
  width = client.right;
  height = client.bottom;
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  std::memcpy(pixels.data(), bits, pixels.size() * sizeof(uint32_t));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return pixels;
}

// The columns the panel's word covers: pixels of the word's colour.
struct Span {
  int left, right;
};
std::optional<Span> WordColumns(HWND window, int& width) {
  int height = 0;
  const std::vector<uint32_t> pixels = ClientPixels(window, width, height);
  const COLORREF word = GetSysColor(COLOR_WINDOW);
  const uint32_t wanted = (uint32_t(GetRValue(word)) << 16) | (uint32_t(GetGValue(word)) << 8) | GetBValue(word);
  std::optional<Span> span;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((pixels[size_t(y) * size_t(width) + size_t(x)] & 0xffffff) != wanted) continue;
      if (!span) span = Span{x, x};
      span->left = std::min(span->left, x);
      span->right = std::max(span->right, x);
    }
  }
  return span;
}

TEST(PreviewView, AfterANewSizeTheWordIsCentredAgain) {
  HWND host = CreateWindowExW(0, L"STATIC", L"preview host", WS_OVERLAPPED | WS_VISIBLE, 40, 40, 700, 360, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(host, nullptr);
  std::unique_ptr<PreviewView> view = PreviewView::Create(host, 1);
  ASSERT_NE(view, nullptr);
  SetWindowPos(view->window(), nullptr, 10, 10, 600, 240, SWP_NOZORDER);
  view->Shown(false);
  PumpFor(500);
  int width = 0;
  std::optional<Span> before = WordColumns(view->window(), width);
  ASSERT_TRUE(before) << "no word on the panel";
  EXPECT_NEAR((before->left + before->right) / 2, width / 2, 4);

  // Narrower than the word is wide at the old size's centre, so a stale
  // drawing would show it cut at the right edge.
  const int wordWidth = before->right - before->left;
  const int narrower = width / 2 + wordWidth / 2 + 20;
  SetWindowPos(view->window(), nullptr, 0, 0, narrower, 240, SWP_NOZORDER | SWP_NOMOVE);
  PumpFor(500);
  std::optional<Span> after = WordColumns(view->window(), width);
  ASSERT_TRUE(after);
  EXPECT_NEAR((after->left + after->right) / 2, width / 2, 4)
      << "the word is where the old size put it: columns " << after->left << "-" << after->right << " of " << width;
  EXPECT_NEAR(after->right - after->left, wordWidth, 2) << "the word is cut";
  view.reset();
  DestroyWindow(host);
}

}  // namespace
}  // namespace producer_window
